#pragma once
// TOVARO_TRACE=1: one line on standard error per event a measurement waits
// for, "trace <ms> <event>", the milliseconds counted on a steady clock from
// the program's start (its static initialisation, before main). Off, every
// call here returns after reading one bool.
//
// GUI thread only, except TraceOn and Trace, which any thread may call.
#include <functional>
#include <string>

// TOVARO_TRACE is set to anything but "" or "0"; read once.
bool TraceOn();

// Writes "trace <ms> <event>" as one line, when TraceOn().
void Trace(const std::string& event);

// A seek or step is done once the picture it settled on is on screen, which
// only the media layer sees, while what the move was (a seek, a step, to
// which frame) only the window knows. The window leaves what to say here
// before it asks for the move; a later move replaces it.
void TraceAwaitMove(std::function<void()> say);
// Whether a move's end is awaited.
bool TraceMoveAwaited();
// The media layer: the picture of the move is on screen. Says it once.
void TraceMoveShown();
// The media layer: the move failed; nothing is said.
void TraceMoveDropped();
