#pragma once
// One frame back, and reading pictures one by one, against the little a
// pipeline needs to offer for it: an exact seek, a step of one picture, and
// the picture shown. Written against that interface, so that every case
// (a steady rate, pictures of varying length, gaps, the start of the file,
// time running out) can be checked with scripted pictures alone.
#include "FrameTime.h"
#include "MediaErrors.h"
#include "Picture.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace media {

class Stepper {
public:
    virtual ~Stepper() = default;
    // An exact seek to ns: S_OK once its picture is in place, S_FALSE while
    // it is still on its way when the caller's time is up, or the failure.
    virtual Failure seek(std::int64_t ns) = 0;
    // One picture forward from a still one, in place on S_OK.
    virtual Failure step() = 0;
    virtual Picture shown() const = 0;
    // The picture shown just before it since the last seek, where one was
    // (invalid otherwise): stepped through, the pipeline has seen it.
    virtual Picture before() const { return {}; }
    // Whether the caller may still wait.
    virtual bool timeLeft() const = 0;
};

// Goes to frame, the one before the picture shown: the picture decoded
// before it, wherever the frame's middle falls. Where the picture shown was
// reached by stepping, the one before it is known: one seek goes into it.
// Where the rate is steady the seek to the frame's middle is that picture.
// Where the rate varies that seek can show the same picture again (a seek
// into a gap shows the picture after it): the pictures from a point further
// back up to the shown one are then read by stepping (a stepped-to
// picture's start is exact, a sought one's is clipped to the seek), twice as
// far back each time, and the seek goes into the one before the shown one.
// Past its bounds this is the plain seek to the frame.
//
// The search may take longer than a caller may wait: it goes on in slices.
// advance() answers S_FALSE where the caller's time ran out, or a seek or
// step is still on its way; called again once the pipeline has settled, it
// goes on from there.
class StepBackSearch {
public:
    StepBackSearch(const FrameClock& clock, std::int64_t frame) : clock_(clock), frame_(frame) {}
    // S_OK once the picture before is shown, S_FALSE to be called again, or
    // the failure that ended it.
    Failure advance(Stepper& pipeline);

private:
    enum class Phase { Start, Check, SeekFrom, Read, Final, Done };
    Failure seekThen(Stepper& pipeline, std::int64_t ns, Phase next);
    Failure read(Stepper& pipeline);
    Failure finish(Stepper& pipeline, std::int64_t ns) { return seekThen(pipeline, ns, Phase::Done); }

    static constexpr int kMaxSeeks = 16; // 2^15 frames back: 22 minutes at 25 a second
    static constexpr int kMaxSteps = 256;

    FrameClock clock_;
    std::int64_t frame_;
    Phase phase_ = Phase::Start;
    Picture shown_;           // the picture stepped back from
    std::int64_t target_ = 0; // the middle of the frame before
    std::int64_t from_ = 0;   // where the pictures are read from
    std::int64_t back_ = 0;   // how much further back the next reading starts
    int seeks_ = 1;
    int steps_ = 0;
    std::vector<Picture> seen_; // read so far from from_
    bool stepOnItsWay_ = false; // the last step had not settled: its picture is still to be read
};

// Steps from the picture shown, one picture at a time, at most maxSteps
// times, while more() takes the picture reached. The pictures are those met,
// the shown one first; one that more() refuses is not among them (it is left
// shown).
struct PicturesRead {
    enum class End { Refused, Ended, Failed, Bound };
    std::vector<Picture> pictures;
    int steps = 0;
    End end = End::Bound; // why the reading stopped: a refusal, the stream's end, a failed step, the bound
};
PicturesRead ReadPictures(Stepper& pipeline, int maxSteps, const std::function<bool(const Picture&)>& more);

// Where to seek to show picture again, when nextStart is where the picture
// after it starts: the middle of the frame it starts in, as for any frame,
// when the picture covers it; else halfway into the part of that frame it
// covers. Either way the position reads as the frame of its start.
std::int64_t InsidePicture(const FrameClock& clock, const Picture& picture, std::int64_t nextStart);

} // namespace media
