#include "StepBack.h"

#include <algorithm>

namespace media {

PicturesRead ReadPictures(Stepper& pipeline, int maxSteps, const std::function<bool(const Picture&)>& more)
{
    PicturesRead read;
    Picture picture = pipeline.shown();
    if (!picture.valid())
        return read;
    read.pictures.push_back(picture);
    while (read.steps < maxSteps) {
        ++read.steps;
        if (pipeline.step().code != S_OK) {
            read.end = PicturesRead::End::Failed;
            return read;
        }
        const Picture next = pipeline.shown();
        if (next.serial == picture.serial) {
            read.end = PicturesRead::End::Ended;
            return read;
        }
        if (!more(next)) {
            read.end = PicturesRead::End::Refused;
            return read;
        }
        read.pictures.push_back(next);
        picture = next;
    }
    return read;
}

std::int64_t InsidePicture(const FrameClock& clock, const Picture& picture, std::int64_t nextStart)
{
    std::int64_t end = nextStart;
    if (picture.duration > 0)
        end = std::min(end, picture.pts + picture.duration);
    const std::int64_t frame = clock.frameOf(picture.pts + clock.stampSlack());
    const std::int64_t middle = clock.middleOf(frame);
    if (middle >= picture.pts && middle < end)
        return middle;
    const std::int64_t frameEnd = middle + (clock.middleOf(frame + 1) - middle) / 2;
    return picture.pts + (std::max(picture.pts, std::min(end, frameEnd)) - picture.pts) / 2;
}

Failure StepBackSearch::seekThen(Stepper& pipeline, std::int64_t ns, Phase next)
{
    const Failure f = pipeline.seek(ns);
    if (FAILED(f.code))
        return f;
    phase_ = next;
    return f.code == S_FALSE ? f : advance(pipeline);
}

Failure StepBackSearch::advance(Stepper& pipeline)
{
    switch (phase_) {
    case Phase::Start: {
        shown_ = pipeline.shown();
        target_ = clock_.middleOf(frame_);
        from_ = target_;
        back_ = clock_.frameNs();
        // Stepped to, right after the picture before it, with none left out
        // in between: that one is where to go, however far back it starts.
        if (const Picture before = pipeline.before(); shown_.valid() && shown_.exact && !shown_.afterGap &&
                                                        before.valid() && before.serial + 1 == shown_.serial &&
                                                        before.pts < shown_.pts)
            return finish(pipeline, before.exact ? InsidePicture(clock_, before, shown_.pts) : before.pts);
        if (!shown_.valid())
            return finish(pipeline, target_);
        return seekThen(pipeline, target_, Phase::Check);
    }
    case Phase::Check: {
        // Where the rate is steady, the picture in the middle of the frame
        // before is the picture before: it ends where the shown one begins,
        // or begins before the shown one's exact start.
        const Picture found = pipeline.shown();
        if ((found.valid() && found.duration >= 0 &&
             found.pts + found.duration <= shown_.pts + clock_.stampSlack()) ||
            (found.valid() && shown_.exact && found.pts < shown_.pts)) {
            phase_ = Phase::Done;
            return {};
        }
        phase_ = Phase::Read;
        return advance(pipeline);
    }
    case Phase::SeekFrom:
        if (!pipeline.timeLeft())
            return {S_FALSE, {}};
        return seekThen(pipeline, from_, Phase::Read);
    case Phase::Read:
        return read(pipeline);
    case Phase::Final:
    case Phase::Done:
        return {};
    }
    return {};
}

Failure StepBackSearch::read(Stepper& pipeline)
{
    // The pictures from from_ up to the shown one: the one after it starts
    // later, or there is none.
    if (seen_.empty()) {
        const Picture first = pipeline.shown();
        if (!first.valid())
            return finish(pipeline, target_);
        seen_.push_back(first);
    }
    bool reached = false;
    while (!reached) {
        if (!stepOnItsWay_) {
            if (steps_ == kMaxSteps)
                return finish(pipeline, target_);
            if (!pipeline.timeLeft())
                return {S_FALSE, {}};
            ++steps_;
            const Failure f = pipeline.step();
            if (FAILED(f.code))
                return finish(pipeline, target_);
            if (f.code == S_FALSE) {
                stepOnItsWay_ = true; // read on once it is in place
                return f;
            }
        }
        stepOnItsWay_ = false;
        const Picture next = pipeline.shown();
        if (next.serial == seen_.back().serial || next.pts > shown_.pts)
            reached = true;
        else
            seen_.push_back(next);
    }
    std::vector<Picture> seen = std::move(seen_);
    seen_.clear();
    if (seen.size() >= 2) {
        const Picture& before = seen[seen.size() - 2];
        if (before.exact)
            return finish(pipeline, InsidePicture(clock_, before, seen.back().pts));
        // It covers the middle of the frame before: that frame is its own,
        // as for any seek there.
        if (from_ == target_)
            return finish(pipeline, target_);
    }
    if (from_ == 0 || seeks_ == kMaxSeeks)
        return finish(pipeline, target_);
    from_ = std::max<std::int64_t>(0, from_ - back_);
    back_ *= 2;
    ++seeks_;
    phase_ = Phase::SeekFrom;
    return advance(pipeline);
}

} // namespace media
