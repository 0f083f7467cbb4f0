#pragma once
// The program's log: three areas, silent unless turned on (--verbose or
// TOVARO_DEBUG), written to standard error with the time since start. A
// user whose file does not play can send what it says.
//
// This header has no Qt in it, so the engine can log too; the Qt layers use
// the categories of LogQt.h directly.
#include "HResult.h"

#include <string>

enum class LogArea { Media, Engine, Ui };

bool LogEnabled(LogArea area);
void LogLine(LogArea area, const std::string& text);

// A result code as the log writes it: 0x80004005.
std::string ResultText(HRESULT r);
// A failure in words for a message that has no reason of its own, the code
// after it for a report: "it failed for a reason not given (0x80004005)".
std::string ResultReason(HRESULT r);

// Turns every area on or off for the rest of the process.
void EnableLog(bool on);

// What TOVARO_DEBUG asks for: nothing, our own log, or that and
// GStreamer's own at the given level.
struct LogRequest {
    bool log = false;
    int gstLevel = 0; // 0: GStreamer stays as its own settings leave it
};
// value is TOVARO_DEBUG's text (null when unset): "1" or any other word
// turns the log on; "gst" also GStreamer's at warning level, "gst:N" at
// level N; "" and "0" leave it off.
LogRequest ParseLogRequest(const char* value);
