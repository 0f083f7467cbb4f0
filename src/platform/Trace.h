#pragma once
// TOVARO_TRACE=1: one line on standard error per event a measurement waits
// for, "trace <ms> <event>", the milliseconds counted on a steady clock from
// the program's start (its static initialisation, before main). Off, every
// call here returns after reading one bool.
//
// Any thread may call these.
#include <string>

// TOVARO_TRACE is set to anything but "" or "0"; read once.
bool TraceOn();

// Writes "trace <ms> <event>" as one line, when TraceOn().
void Trace(const std::string& event);
