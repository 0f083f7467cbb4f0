// One frame back over scripted pictures: a stream of pictures with the
// start times and lengths a file gives, sought and stepped as GStreamer
// seeks and steps them, with no pipeline, display or file.
#include "StepBack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Scripted {
    std::int64_t start;
    std::int64_t length; // -1: the stream does not say
};

// A stream as a pipeline shows it: a seek shows the picture that covers
// the target, clipped to it (its start is then the target, not exact); a
// target in a gap between pictures, or before the first, shows the picture
// after it as it is. A step shows the next picture whole.
class ScriptedStream : public media::Stepper {
public:
    ScriptedStream(std::vector<Scripted> pictures, int shown) : pictures_(std::move(pictures)) { show(shown, -1); }

    media::Failure seek(std::int64_t ns) override
    {
        ++seeks;
        before_ = {}; // a seek starts a new segment
        // The slice's time runs out with its last seek, which is then still
        // on its way as far as the caller knows.
        const bool last = seeksPerSlice > 0 && ++seeksThisSlice_ >= seeksPerSlice;
        if (last)
            outOfTime_ = true;
        int at = 0;
        while (at + 1 < int(pictures_.size()) && pictures_[std::size_t(at) + 1].start <= ns)
            ++at;
        const Scripted& p = pictures_[std::size_t(at)];
        const std::int64_t end = p.length >= 0 ? p.start + p.length
                                               : (at + 1 < int(pictures_.size()) ? pictures_[std::size_t(at) + 1].start
                                                                                 : INT64_MAX);
        if (ns < p.start)
            show(at, -1); // before the first picture
        else if (ns >= end && at + 1 < int(pictures_.size()))
            show(at + 1, -1); // in a gap: the picture after it
        else
            show(at, ns > p.start ? ns : -1);
        return last ? media::Failure{S_FALSE, {}} : media::Failure{};
    }
    media::Failure step() override
    {
        ++steps;
        if (index_ + 1 < int(pictures_.size())) {
            before_ = shown_;
            show(index_ + 1, -1);
        }
        return {};
    }
    media::Picture shown() const override { return shown_; }
    media::Picture before() const override { return before_; }
    bool timeLeft() const override { return !outOfTime_; }

    int index() const { return index_; }
    // The next slice of the caller's time.
    void newSlice()
    {
        outOfTime_ = false;
        seeksThisSlice_ = 0;
    }
    int seeks = 0;
    int steps = 0;
    int seeksPerSlice = 0; // 0: time enough for all

private:
    void show(int index, std::int64_t clippedTo)
    {
        const Scripted& p = pictures_[std::size_t(index)];
        index_ = index;
        shown_.serial = ++serial_;
        shown_.pts = clippedTo >= 0 ? clippedTo : p.start;
        shown_.bufferPts = shown_.pts;
        shown_.duration = p.length < 0 ? -1 : p.start + p.length - shown_.pts;
        shown_.exact = clippedTo < 0;
    }

    std::vector<Scripted> pictures_;
    int index_ = 0;
    std::uint64_t serial_ = 0;
    media::Picture shown_;
    media::Picture before_;
    bool outOfTime_ = false;
    int seeksThisSlice_ = 0;
};

std::vector<Scripted> Steady(int count, std::int64_t length, std::int64_t from = 0)
{
    std::vector<Scripted> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back({from + i * length, length});
    return pictures;
}

// The search as the graph runs it: slice by slice, each with time of its
// own, until it is done.
media::Failure Search(ScriptedStream& stream, const media::FrameClock& clock, std::int64_t frame, int* slices)
{
    media::StepBackSearch search(clock, frame);
    media::Failure f = search.advance(stream);
    for (*slices = 1; f.code == S_FALSE && *slices < 100; ++*slices) {
        stream.newSlice();
        f = search.advance(stream);
    }
    return f;
}

} // namespace

TEST(StepBack, LandsOnThePictureDecodedBeforeTheOneShown)
{
    const media::FrameClock at25{{25, 1}, 0};
    struct Case {
        const char* what;
        std::vector<Scripted> pictures;
        int shown;
        media::FrameClock clock;
        int before; // the picture that must be shown after the step back
        int mostSeeks;
        bool stepped = false; // the picture shown was reached by a step from the one before
    };
    const Case cases[] = {
        {"a steady rate: one seek", Steady(50, 40 * kMs), 10, at25, 9, 1},
        {"a steady rate whose pictures start a millisecond early, as Matroska keeps them",
         {{0, 40 * kMs}, {39 * kMs, 40 * kMs}, {79 * kMs, 40 * kMs}, {119 * kMs, 40 * kMs}}, 3, at25, 2, 1},
        {"video that starts late: frame 0 is the first picture", Steady(20, 40 * kMs, 23 * kMs), 5,
         media::FrameClock{{25, 1}, 23 * kMs}, 4, 1},
        {"pictures of varying length, the frame's middle inside the one before",
         {{0, 40 * kMs}, {40 * kMs, 40 * kMs}, {80 * kMs, 120 * kMs}, {200 * kMs, 40 * kMs}, {240 * kMs, 40 * kMs}}, 3,
         at25, 2, 1},
        {"the frame's middle in a gap before the picture shown",
         {{0, 40 * kMs}, {40 * kMs, 40 * kMs}, {80 * kMs, 40 * kMs}, {120 * kMs, 40 * kMs}, {200 * kMs, 40 * kMs},
          {240 * kMs, 40 * kMs}},
         4, at25, 3, 4},
        {"the same, the picture shown reached by a step: one seek",
         {{0, 40 * kMs}, {40 * kMs, 40 * kMs}, {80 * kMs, 40 * kMs}, {120 * kMs, 40 * kMs}, {200 * kMs, 40 * kMs},
          {240 * kMs, 40 * kMs}},
         4, at25, 3, 1, true},
        {"a long picture before the one stepped to: one seek, far back",
         {{0, 40 * kMs}, {40 * kMs, 200 * kMs}, {240 * kMs, 40 * kMs}}, 2, at25, 1, 1, true},
        {"lengths the stream does not state, a long picture before",
         {{0, -1}, {40 * kMs, -1}, {80 * kMs, -1}, {400 * kMs, -1}, {440 * kMs, -1}}, 3, at25, 2, 4},
        {"to the first picture", Steady(10, 40 * kMs), 1, at25, 0, 1},
        {"a gap before the second picture, back to the first",
         {{0, 40 * kMs}, {120 * kMs, 40 * kMs}, {160 * kMs, 40 * kMs}}, 1, at25, 0, 4},
    };
    for (const Case& c : cases) {
        // With time enough for the whole search in one call, and with time
        // for one seek at a time (each then still on its way): the same
        // picture.
        for (int seeksPerSlice : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << (seeksPerSlice ? ", a seek at a time" : ""));
            ScriptedStream stream(c.pictures, c.stepped ? c.shown - 1 : c.shown);
            if (c.stepped) {
                stream.step();
                stream.steps = 0;
            }
            stream.seeksPerSlice = seeksPerSlice;
            const std::int64_t frame = c.clock.frameOf(stream.shown().pts + c.clock.stampSlack()) - 1;
            int slices = 0;
            const media::Failure f = Search(stream, c.clock, frame, &slices);
            EXPECT_EQ(f.code, S_OK);
            EXPECT_EQ(stream.index(), c.before);
            EXPECT_LE(stream.seeks, c.mostSeeks);
            EXPECT_EQ(slices, seeksPerSlice ? stream.seeks + 1 : 1);
        }
    }
}

TEST(ReadPictures, StopsWhereAskedAtTheEndOrAtTheBound)
{
    struct Case {
        const char* what;
        int shown;
        int maxSteps;
        std::int64_t until; // pictures starting later are refused
        std::size_t read;
        media::PicturesRead::End end;
    };
    const Case cases[] = {
        {"refused", 2, 100, 200 * kMs, 4, media::PicturesRead::End::Refused},
        {"the stream's end", 6, 100, INT64_MAX, 4, media::PicturesRead::End::Ended},
        {"the bound", 0, 3, INT64_MAX, 4, media::PicturesRead::End::Bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream stream(Steady(10, 40 * kMs), c.shown);
        const media::PicturesRead read =
            media::ReadPictures(stream, c.maxSteps, [&](const media::Picture& p) { return p.pts <= c.until; });
        EXPECT_EQ(read.pictures.size(), c.read);
        EXPECT_EQ(read.end, c.end);
        ASSERT_FALSE(read.pictures.empty());
        EXPECT_EQ(read.pictures.front().pts, c.shown * 40 * kMs);
        for (std::size_t i = 1; i < read.pictures.size(); ++i)
            EXPECT_GT(read.pictures[i].pts, read.pictures[i - 1].pts);
    }
}
