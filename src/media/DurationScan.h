#pragma once
// The exact length of a sound file whose headers do not state it (a
// variable bit rate mp3 without a Xing or VBRI frame). Playback can only
// estimate it from the frames read so far, which is far off while the bit
// rate varies; GStreamer's parsers count every frame when they read the
// whole file, without decoding, which takes milliseconds for a song. The
// scan runs on its own pipeline beside playback.
#include "GstRef.h"

#include <cstdint>
#include <functional>
#include <string>

namespace media {

class DurationScan {
public:
    // Starts reading the local file path. done runs once, on a streaming thread, with the
    // length in ns when the whole file was read; a file that cannot be read
    // to its end gives nothing.
    DurationScan(const std::string& path, std::function<void(std::int64_t)> done);
    // Stops the scan if it is still running; done does not run afterwards.
    ~DurationScan();
    DurationScan(const DurationScan&) = delete;
    DurationScan& operator=(const DurationScan&) = delete;

private:
    struct Context;
    GstRef<GstElement> pipeline_;
    Context* context_ = nullptr; // owned by the bus's sync handler
};

} // namespace media
