#pragma once
// Failure codes and readable reasons for what can go wrong when a file is
// opened or played: the one place where GStreamer's errors become failures.
#include "HResult.h"

#include <gst/gst.h>

#include <string>
#include <utility>

namespace media {

struct Failure {
    Failure() = default;
    Failure(HRESULT code, std::string reason, std::string detail = {})
        : code(code), reason(std::move(reason)), detail(std::move(detail))
    {
    }

    HRESULT code = S_OK;
    std::string reason; // for the user
    std::string detail; // GStreamer's debug string, for the log
    // Queued for the window as a graph event already: whoever meets it
    // later does not report it again.
    bool reported = false;
};

// Checks, before any graph is built, that path names a regular, readable,
// non-empty file. A pipe or a device would block or never end inside the
// file source, so they are refused here. Returns S_OK or the failure.
Failure CheckMediaPath(const std::string& path);

// The code for an error GStreamer reported while opening or playing.
HRESULT CodeOfError(const GError* error);

// An error GStreamer reported, with its message as the reason (fallback
// when it has none) and its debug string kept for the log.
Failure FailureOfError(const GError* error, const gchar* debug, const char* fallback);
// The same, read from an error message.
Failure FailureOfMessage(GstMessage* error, const char* fallback);

// Writes a failure to the log, GStreamer's debug string included.
void LogFailure(const char* context, const Failure& failure);

// A wait that ran out: "<what> within N seconds." with N from the bound.
Failure TimeoutFailure(const char* what, int timeoutMs);

} // namespace media
