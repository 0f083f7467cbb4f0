#pragma once
// With TOVARO_TRACE on, the window also takes commands on standard input,
// one a line, so that a measurement can drive the real program:
//   pause, play, seek-frame N, step, step-back, open PATH, capture PATH,
//   quit.
// Each runs the same handler as its button, key or slider; what they lead to
// is said by the trace lines (Trace.h). Off, standard input is not read.
class QString;
class TMainForm;

// Starts reading standard input on the GUI thread; does nothing when the
// trace is off.
void ListenForTraceCommands(TMainForm& form);

// Runs one line; an unknown command or a wrong argument is said as a trace
// line "error unknown-command" or "error bad-argument" and changes nothing.
void RunTraceCommand(TMainForm& form, const QString& line);
