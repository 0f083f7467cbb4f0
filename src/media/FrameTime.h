#pragma once
// The arithmetic between the player's units and GStreamer's: frames and
// nanoseconds at a frame rate, hundredths of a decibel and linear levels.
// Pure functions, so that the edges (frame 0, the last frame, 30000/1001,
// values near the ends of 64 bits) can be checked on their own.
#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct FrameRate {
    int num = 0;
    int den = 1;
    bool valid() const { return num > 0 && den > 0; }
};

// The frame on screen at stream time ns (ns >= 0). A thousandth of a frame
// is allowed for timestamps that were rounded down to the nanosecond.
std::int64_t FrameOfTime(std::int64_t ns, FrameRate rate);

// The middle of frame (>= 0), in ns. Seeking to the exact start of a frame
// may find the previous one still there: containers that keep whole
// milliseconds (WebM, Matroska) start most frames a little late at
// 30000/1001. The middle is unambiguous. Saturates at the largest time.
std::int64_t MiddleOfFrame(std::int64_t frame, FrameRate rate);

// The start of frame (>= 0), in ns, rounded up: the first nanosecond that
// belongs to it, so that frame 57 at 30 a second reads 1.900 s, not 1.899.
// Saturates at the largest time.
std::int64_t StartOfFrame(std::int64_t frame, FrameRate rate);

// How many frames a stream of ns lasts, to the nearest frame.
std::int64_t FramesInDuration(std::int64_t ns, FrameRate rate);

// Frames counted from the first picture's start, so that frame N is the
// same picture however it is reached: files with sound often start their
// video a little after zero.
struct FrameClock {
    FrameRate rate;
    std::int64_t startNs = 0; // where frame 0 starts, in stream time

    std::int64_t frameOf(std::int64_t ns) const;
    std::int64_t middleOf(std::int64_t frame) const;
    std::int64_t startOf(std::int64_t frame) const;
    std::int64_t framesIn(std::int64_t ns) const;
    // The length of one frame.
    std::int64_t frameNs() const { return middleOf(1) - middleOf(0); }
    // How far before its exact time a container that keeps whole
    // milliseconds (Matroska, WebM) may put a picture's start: a
    // millisecond, never more than a quarter of a frame.
    std::int64_t stampSlack() const;
};

// The rate kept by a stream that states none, from the start times (ns, in
// any order) of its first pictures. The typical interval is their median,
// so that a gap or a burst among them does not count; the intervals near it
// are averaged, which evens out times kept in whole milliseconds. Within 1 %
// of a whole number of frames a second, or of a 1000/1001 broadcast rate,
// the rate is that one. Invalid with fewer than two distinct times.
FrameRate NominalRate(std::vector<std::int64_t> starts);

// A time as people read it: h:mm:ss.mmm, truncated to the millisecond (a
// frame that starts at 0.0399999 s reads 0:00:00.039, as it is still that
// moment). Negative times read as 0.
std::string TimeText(std::int64_t ns);

// Hundredths of a decibel (-10000 ... 0) as a linear amplitude factor;
// -10000 and below are silence.
double AmplitudeOfVolume(std::int32_t volume);

// A balance in hundredths of a decibel (-10000 left ... 10000 right) that
// attenuates the opposite channel, as the fraction of that channel which is
// cut (-1 ... 1, negative towards the left).
float PanoramaOfBalance(std::int32_t balance);

} // namespace media
