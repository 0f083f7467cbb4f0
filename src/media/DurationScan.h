#pragma once
// The true length of a file whose headers do not state it, or state it
// wrong. A variable bit rate mp3 without a Xing or VBRI frame can only be
// estimated from the frames read so far; a video container can state 8 s
// for 20, or 60 for 20, or nothing at all (Matroska written to a pipe); an
// MPEG-TS's length counts from its first clock reference, not from its
// first picture. GStreamer's parsers read a file without decoding it, which
// takes milliseconds: a sound file is read whole, a video file from a
// moment before its stated end, to where its last picture or sound ends. The scan
// runs on its own pipeline beside playback.
#include "GstRef.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace media {

class DurationScan {
public:
    enum class Until {
        LastSound,   // the length the parsers count when they reach the end
        LastPacket,  // where the last picture or sound ends, in stream time
    };
    // Starts reading the local file path, from fromNs on (0: the start).
    // done runs once, on another thread, with the length in ns when the
    // file was read to its end; a file that cannot be read to its end gives
    // nothing.
    DurationScan(const std::string& path, Until until, std::int64_t fromNs, std::function<void(std::int64_t)> done);
    // Stops the scan if it is still running; done does not run afterwards.
    ~DurationScan();
    DurationScan(const DurationScan&) = delete;
    DurationScan& operator=(const DurationScan&) = delete;

    struct Context; // what the scan's threads share

private:
    GstRef<GstElement> pipeline_;
    Context* context_ = nullptr; // owned by the bus's sync handler
    std::thread starter_;        // prerolls, moves to fromNs, then reads on
};

} // namespace media
