// Positions are frame-exact: after a seek or a step, the frame in the grabber
// and on the video window is the frame an independent decoder (ffmpeg) finds
// at that number.
#include "MediaTestSupport.h"
#include "SeekSkip.h"
#include "WindowQt.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace mediatest;

namespace {

// Mean difference per byte between our frame and ffmpeg's: both decode the
// same stream, but convert to RGB in their own way.
constexpr double kSameFrame = 6.0;

struct VideoFile {
    const char* name;
    int frames;
    int middle; // a frame far from any key frame at the start
    int width = 320;
    int height = 240;
    // Subtitles are drawn over the lowest third of the picture on screen;
    // captures never hold them.
    bool subtitled = false;
};


class FrameExact : public ::testing::TestWithParam<VideoFile> {
protected:
    void SetUp() override
    {
        // The window shows the picture at the source's size, so what is on
        // screen compares with the reference directly.
        const int width = GetParam().width, height = GetParam().height;
        owner.resize(width, height);
        owner.show();
        ASSERT_EQ(g.open(MediaPath(GetParam().name)), S_OK) << GetErrorDescription();
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(0, 0, width, height), S_OK);
        ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
    }

    // Frame n is in the grabber and on screen, and each is closer to
    // ffmpeg's frame n than to its neighbours.
    void expectFrame(int n)
    {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        std::int64_t position = -1;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, n);

        const Picture grabbed = Grabbed(*g.grabber);
        expectMatches(grabbed, n, "grabber", false);
        const bool subtitled = GetParam().subtitled;
        const auto onScreen = [&] { return subtitled ? AboveSubtitles(OnScreen(*g.impl)) : OnScreen(*g.impl); };
        Picture shown;
        // The window paints the new picture a moment after it arrived.
        ProcessEventsUntil([&] {
            shown = onScreen();
            const double same = Difference(shown, reference(n, subtitled));
            bool closest = same < kSameFrame;
            for (int neighbour : {n - 1, n + 1})
                closest = closest && (!references.count(neighbour) ||
                                      same < Difference(shown, reference(neighbour, subtitled)));
            return closest;
        }, 2000);
        expectMatches(shown, n, "screen", subtitled);
    }

    Picture reference(int n, bool aboveSubtitles) const
    {
        return aboveSubtitles ? AboveSubtitles(references.at(n)) : references.at(n);
    }

    void expectMatches(const Picture& picture, int n, const char* where, bool aboveSubtitles)
    {
        const double same = Difference(picture, reference(n, aboveSubtitles));
        EXPECT_LT(same, kSameFrame) << where;
        for (int neighbour : {n - 1, n + 1}) {
            if (references.count(neighbour)) {
                EXPECT_LT(same, Difference(picture, reference(neighbour, aboveSubtitles)))
                    << where << " vs " << neighbour;
            }
        }
    }

    HRESULT seek(std::int64_t n)
    {
        return Settled(g, g.seeking->SetPositions(&n, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    }

    // As the player steps: read the position, add or subtract, set it.
    HRESULT step(int by)
    {
        std::int64_t current = 0, stop = 0;
        g.seeking->GetPositions(&current, &stop);
        current += by;
        return Settled(g, g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                  AM_SEEKING_NoPositioning));
    }

    QWidget owner;
    Graph g;
    std::map<int, Picture> references;
};

} // namespace

TEST_P(FrameExact, SeeksAndStepsLandOnTheFrame)
{
    const int last = GetParam().frames - 1;
    const int k = GetParam().middle;
    references = ReferenceFrames(MediaPath(GetParam().name), {0, 1, k - 1, k, k + 1, k + 2, k + 3, last - 1, last});
    ASSERT_EQ(references.size(), 9u) << "ffmpeg did not decode the reference frames";
    // The length in frames is the number of pictures, whatever the
    // container states: known once the file has been looked at to its end.
    std::int64_t frames = -1;
    ProcessEventsUntil([&] { return g.seeking->GetDuration(&frames) == S_OK && frames == GetParam().frames; }, 10000);
    EXPECT_EQ(frames, GetParam().frames);

    ASSERT_EQ(seek(k), S_OK);
    expectFrame(k);
    ASSERT_EQ(step(+1), S_OK);
    expectFrame(k + 1);
    ASSERT_EQ(step(+1), S_OK);
    expectFrame(k + 2);
    ASSERT_EQ(step(-1), S_OK);
    expectFrame(k + 1);
    ASSERT_EQ(seek(0), S_OK);
    expectFrame(0);
    ASSERT_EQ(step(+1), S_OK);
    expectFrame(1);

    // The last frame, and past the end clamped to it.
    ASSERT_EQ(seek(last), S_OK);
    expectFrame(last);
    ASSERT_EQ(seek(0), S_OK);
    ASSERT_EQ(seek(last + 100), S_OK);
    expectFrame(last);
    ASSERT_EQ(step(+1), S_OK);
    expectFrame(last);

    // A negative position is refused and changes nothing.
    EXPECT_EQ(seek(-1), E_INVALIDARG);
    expectFrame(last);
}

INSTANTIATE_TEST_SUITE_P(Containers, FrameExact,
                         ::testing::Values(VideoFile{"v25.mp4", 3000, 1234}, VideoFile{"v25.webm", 3000, 1234},
                                           VideoFile{"v25.ogv", 3000, 1234}, VideoFile{"v25.avi", 3000, 1234},
                                           VideoFile{"v2997.mp4", 600, 345},
                                           VideoFile{"vp9.webm", 500, 234},
                                           // AV1 through our libdav1d element: pictures held
                                           // back and shown later, key frames at 0 and 250; then
                                           // 10-bit 4:2:0, 4:4:4, 10-bit 4:2:2, monochrome in
                                           // full range (the container states the range
                                           // alone), and full range that only the sequence
                                           // header states.
                                           VideoFile{"av1.webm", 500, 234}, VideoFile{"av1-10.mkv", 100, 73},
                                           VideoFile{"av1-444.mkv", 50, 37}, VideoFile{"av1-422.mkv", 50, 37},
                                           VideoFile{"av1-grey.mkv", 50, 37}, VideoFile{"av1-full.mp4", 50, 37},
                                           // Video from 23 ms on, a subtitle from frame 125 on.
                                           VideoFile{"multi.mkv", 375, 125, 640, 360, true},
                                           // Pictures from 21 ms on, as ffmpeg writes
                                           // Matroska with AAC.
                                           VideoFile{"offset.mkv", 125, 50, 320, 180},
                                           // Matroska without an index: a seek finds its
                                           // key frame by searching.
                                           VideoFile{"nocues.mkv", 250, 130, 640, 360},
                                           // Interlaced MPEG-2 in MPEG-TS, whose stated length
                                           // counts from its first clock reference.
                                           VideoFile{"interlaced.ts", 125, 40, 720, 576},
                                           // Matroska stating 60 s for 12, and 8 s for 12.
                                           VideoFile{"long.mkv", 300, 234, 320, 180},
                                           VideoFile{"short.mkv", 300, 234, 320, 180}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '.' || c == '-')
                                     c = '_';
                             return name;
                         });

// In media time a position is in 100 ns units and shows the frame whose
// time span holds it.
TEST(Seek, MediaTimeShowsTheFrameAtThatTime)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    std::int64_t target = 123450000; // 12.345 s: frame 308 spans 12.32-12.36 s
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    std::int64_t position = 0;
    ASSERT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_NEAR(double(position), 123450000.0, 400000.0);
    const auto references = ReferenceFrames(MediaPath("v25.webm"), {307, 308, 309});
    EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), 308);

    // One unit further stays on the same frame.
    target += 1;
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), 308);
}

TEST(Seek, SoundPositionsAndClampToTheEnd)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("tone.flac")), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    std::int64_t target = 300000000; // 30 s
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    std::int64_t position = 0, stop = 0;
    ASSERT_EQ(g.seeking->GetPositions(&position, &stop), S_OK);
    EXPECT_NEAR(double(position), 300000000.0, 100000.0);
    EXPECT_EQ(stop, 600000000);

    target = 900000000; // past the end: the end
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    ASSERT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_NEAR(double(position), 600000000.0, 100000.0);
    ASSERT_EQ(g.control->Run(), S_OK);
    std::int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (code != EC_COMPLETE && SUCCEEDED(g.events->GetEvent(&code, &p1, &p2, 2000))) {
    }
    EXPECT_EQ(code, EC_COMPLETE);
}

// WebM keeps times in whole milliseconds: at 30000/1001 fps most frames start
// a fraction of a millisecond after their exact time, so a seek to the exact
// start of frame N would still find frame N-1 there.
TEST(Seek, FrameExactWhenTimesAreRoundedToMilliseconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/ntsc.webm";
    QProcess gst;
    gst.start("gst-launch-1.0",
              {"-q", "videotestsrc", "num-buffers=40", "pattern=smpte", "horizontal-speed=3", "!",
               "video/x-raw,width=160,height=120,framerate=30000/1001", "!", "vp8enc", "deadline=1", "!", "webmmux",
               "!", "filesink", QString::fromStdString("location=" + file)});
    ASSERT_TRUE(gst.waitForFinished(30000));
    ASSERT_EQ(gst.exitCode(), 0);

    const std::vector<int> frames{1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 22, 38, 39};
    const auto references = ReferenceFrames(file, frames);
    ASSERT_EQ(references.size(), frames.size());
    Graph g;
    ASSERT_EQ(g.open(file), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    std::int64_t duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 40);
    ASSERT_EQ(g.control->Pause(), S_OK);
    // Backwards, so that no seek is a one-frame step.
    for (auto n = frames.rbegin(); n != frames.rend(); ++n) {
        if (*n == 1 || *n == 20)
            continue; // only neighbours
        std::int64_t target = *n;
        ASSERT_EQ(Settled(g, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
        EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), *n);
    }
}

// An exact seek leaves undecoded, on its way to the target, the pictures
// that nothing refers to; the target and every picture after it are decoded
// in full. In a file whose B-frames are references themselves, each place
// in a run of them is a target here: next to a key frame, in the middle of a
// group and at its end. After each seek, stepping on shows the pictures that
// follow one by one (none is left out), and the decoder is no longer told to
// skip.
TEST(Seek, ExactAcrossAGroupWithReferenceBFrames)
{
    const std::string file = MediaPath("pyramid.mp4");
    constexpr int kFrames = 300;
    constexpr int kGroup = 250;
    constexpr int kStepsAfter = 5;
    const std::vector<int> targets{170, 128, 43, 251, 126, 41, 248, 4, 250, 127, 42, 3, 249, 125, 40, 2, 247, 1, 290};
    std::set<int> frames; // each target, the frames stepped to after it, and their neighbours
    for (int n : targets)
        for (int i = -1; i <= kStepsAfter + 1; ++i)
            if (n + i >= 0 && n + i < kFrames)
                frames.insert(n + i);
    const auto references = ReferenceFrames(file, {frames.begin(), frames.end()});
    ASSERT_EQ(references.size(), frames.size()) << "ffmpeg did not decode the reference frames";

    Graph g;
    ASSERT_EQ(g.open(file), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    auto expectFrame = [&](int n) {
        std::int64_t position = -1;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, n);
        const Picture grabbed = Grabbed(*g.grabber);
        EXPECT_EQ(ClosestFrame(grabbed, references), n);
        EXPECT_LT(Difference(grabbed, references.at(n)), kSameFrame);
    };

    int shown = 0;
    int far = 0; // targets well past the key frame before them
    for (int n : targets) {
        SCOPED_TRACE(testing::Message() << "seek to frame " << n);
        ASSERT_GT(std::abs(n - shown), 1) << "one frame from the picture shown would be a step";
        std::int64_t target = n;
        ASSERT_EQ(Settled(g, g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
        expectFrame(n);
        EXPECT_FALSE(g.impl->videoStats().skipping);
        if (n % kGroup >= 2 * media::SeekSkip::kMarginFrames)
            ++far;
        for (int i = 1; i <= kStepsAfter && n + i < kFrames; ++i) {
            SCOPED_TRACE(testing::Message() << "step to frame " << n + i);
            std::int64_t current = 0, stop = 0;
            ASSERT_EQ(g.seeking->GetPositions(&current, &stop), S_OK);
            ++current;
            ASSERT_EQ(Settled(g, g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                         AM_SEEKING_NoPositioning)),
                      S_OK);
            expectFrame(n + i);
            shown = n + i;
        }
    }
    // The seeks far from their key frame did leave pictures out: the file
    // has pictures nothing refers to, and the decoder was told of them.
    EXPECT_GE(g.impl->videoStats().seeksSkipping, std::uint64_t(far));
}

// A container that states too short a length (8 s of 12): once its end has
// been read, the file is read with its true length, so that seeks past the
// stated end land on their frame and playback after a seek goes on to the
// true end (GStreamer's demuxer clamps both to the length it is told).
TEST(Seek, PastALengthStatedTooShort)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("short.mkv")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    std::int64_t frames = -1;
    ProcessEventsUntil([&] { return g.seeking->GetDuration(&frames) == S_OK && frames == 300; }, 10000);
    EXPECT_EQ(frames, 300);
    for (std::int64_t frame : {250, 260, 299, 100}) {
        EXPECT_EQ(SeekTo(g, frame), S_OK) << frame << ": " << GetErrorDescription();
        EXPECT_EQ(Position(g), frame);
    }
    EXPECT_EQ(SeekTo(g, 280), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(NextFailureOrEnd(g, 10000), EC_COMPLETE);
    g.control->Pause();
    EXPECT_EQ(Position(g), 299) << "the last picture shown";
}
