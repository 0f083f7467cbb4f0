#pragma once
// The Qt side of window handles: which widget a handle names, and the event
// that carries a posted or sent message to it.
#include "Window.h"

#include <QEvent>
#include <QPoint>

class QWidget;

HWND HandleOf(const QWidget* widget);
// The live widget a handle names, or null. GUI thread only.
QWidget* WidgetOf(HWND window);

// Where on the screen the mouse button that may start a window move went
// down. A move follows the mouse from there: on a busy machine the pointer
// has often moved on by the time the press is handled.
void NoteMousePress(const QPoint& global);

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    static QEvent::Type eventType();

    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
};
