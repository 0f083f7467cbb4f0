#pragma once
// Window services the player and the window need, by window handle. A handle
// names a live widget of this process; calls on a handle whose widget is gone
// have no effect.
#include "MediaTypes.h"

#include <cstdint>
#include <string>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr WPARAM HTCAPTION = 2;

// Sets the window's text (a top-level window's caption, a panel's status text).
bool SetWindowText(HWND window, const std::string& text);
// Schedules a repaint; erase is accepted for form's sake, painting always
// covers the whole area.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
// Queues a message for the window's thread; callable from any thread.
bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Delivers a message now, on the calling (GUI) thread. WM_NCLBUTTONDOWN with
// HTCAPTION starts moving the window with the mouse.
LRESULT SendMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
bool ReleaseCapture();
bool IsWindow(HWND window);
