#pragma once
// Failure codes and readable reasons for what can go wrong when a file is
// opened or played.
#include "HResult.h"

#include <gst/gst.h>

#include <string>

namespace media {

struct Failure {
    HRESULT code;
    std::string reason;
};

// Checks, before any graph is built, that path names a regular, readable,
// non-empty file. A pipe or a device would block or never end inside the
// file source, so they are refused here. Returns S_OK or the failure.
Failure CheckMediaPath(const std::string& path);

// The code for an error GStreamer reported while opening or playing.
HRESULT CodeOfError(const GError* error);

} // namespace media
