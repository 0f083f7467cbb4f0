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

namespace {

// The pictures from a point further back up to the shown one, read by
// stepping; see StepBack.
Failure SeekPictureBefore(Stepper& pipeline, const FrameClock& clock, const Picture& shown, std::int64_t target)
{
    constexpr int kMaxSeeks = 16; // 2^15 frames back: 22 minutes at 25 a second
    constexpr int kMaxSteps = 256;
    std::int64_t from = target;
    std::int64_t back = clock.frameNs();
    int steps = 0;
    for (int seeks = 1; seeks <= kMaxSeeks; ++seeks) {
        if (!pipeline.timeLeft())
            break;
        if (seeks > 1) {
            const Failure f = pipeline.seek(from);
            if (FAILED(f.code))
                return f;
            if (f.code == S_FALSE)
                break;
        }
        // Up to the shown picture: the one after it starts later, or there
        // is none.
        const PicturesRead read = ReadPictures(pipeline, kMaxSteps - steps,
                                               [&](const Picture& next) { return next.pts <= shown.pts; });
        steps += read.steps;
        if (read.end != PicturesRead::End::Refused && read.end != PicturesRead::End::Ended)
            break;
        const std::vector<Picture>& seen = read.pictures;
        if (seen.size() >= 2) {
            const Picture& before = seen[seen.size() - 2];
            if (before.exact)
                return pipeline.seek(InsidePicture(clock, before, seen.back().pts));
            // It covers the middle of the frame before: that frame is its
            // own, as for any seek there.
            if (from == target)
                return pipeline.seek(target);
        }
        if (from == 0)
            break;
        from = std::max<std::int64_t>(0, from - back);
        back *= 2;
    }
    return pipeline.seek(target);
}

} // namespace

Failure StepBack(Stepper& pipeline, const FrameClock& clock, std::int64_t frame)
{
    const Picture shown = pipeline.shown();
    // Stepped to, right after the picture before it, with none left out in
    // between: that one is where to go, however far back it starts.
    if (const Picture before = pipeline.before(); shown.valid() && shown.exact && !shown.afterGap &&
                                                    before.valid() && before.serial + 1 == shown.serial &&
                                                    before.pts < shown.pts)
        return pipeline.seek(before.exact ? InsidePicture(clock, before, shown.pts) : before.pts);
    const std::int64_t target = clock.middleOf(frame);
    if (Failure f = pipeline.seek(target); FAILED(f.code) || f.code == S_FALSE || !shown.valid())
        return f;
    // Where the rate is steady, the picture in the middle of the frame
    // before is the picture before: it ends where the shown one begins, or
    // begins before the shown one's exact start.
    const Picture found = pipeline.shown();
    if (found.valid() && found.duration >= 0 && found.pts + found.duration <= shown.pts + clock.stampSlack())
        return {};
    if (found.valid() && shown.exact && found.pts < shown.pts)
        return {};
    return SeekPictureBefore(pipeline, clock, shown, target);
}

} // namespace media
