#pragma once
// A decoded picture as the display chain saw it enter: where it starts and
// how long it lasts, in stream time.
#include <cstdint>

namespace media {

// Its start is where the stream puts it, unless it began before the segment
// it came in (the decoder then clips it to the segment's start): exact says
// which.
struct Picture {
    std::uint64_t serial = 0;   // counts pictures; 0 is none
    std::int64_t pts = -1;      // ns, stream time
    std::int64_t bufferPts = -1; // ns, as the buffer is stamped
    std::int64_t duration = -1; // ns; -1 when the stream does not say
    bool exact = false;
    // Pictures before it were left out: decoded too late to be shown
    // while playing behind, or never in the stream. The first picture
    // after a seek has one too.
    bool afterGap = false;

    bool valid() const { return serial != 0 && pts >= 0; }
};

} // namespace media
