// The A-B loop: playback repeats the stretch from A to B, both frames
// included, with the stop's frame followed by the start's and nothing from
// outside in between, at any speed; steps and seeks still work; a cleared
// loop plays on past B. What reaches the display sink is read by its
// timestamps (the frame each starts in); the picture on screen is compared
// with ffmpeg's decode of its frame.
#include "MediaTestSupport.h"
#include "FrameTime.h"
#include "WindowQt.h"

#include <QWidget>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <vector>

using namespace mediatest;

namespace {

constexpr double kSameFrame = 6.0;

// The frames that reach the display sink, in order, by the stream time
// each picture starts at.
class SinkFrames {
public:
    SinkFrames(GstElement* pipeline, media::FrameClock clock) : clock_(clock)
    {
        GstElement* bin = nullptr;
        g_object_get(pipeline, "video-sink", &bin, nullptr);
        if (!bin)
            return;
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && std::string(GST_OBJECT_NAME(factory)) == "appsink")
                pad_ = gst_element_get_static_pad(element, "sink");
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        gst_object_unref(bin);
        if (!pad_)
            return;
        // The segment the pictures now on their way belong to.
        if (GstEvent* sticky = gst_pad_get_sticky_event(pad_, GST_EVENT_SEGMENT, 0)) {
            gst_event_copy_segment(sticky, &segment_);
            gst_event_unref(sticky);
        }
        probe_ = gst_pad_add_probe(pad_, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                       &SinkFrames::onData, this, nullptr);
    }
    ~SinkFrames()
    {
        if (pad_) {
            gst_pad_remove_probe(pad_, probe_);
            gst_object_unref(pad_);
        }
    }
    bool found() const { return pad_ != nullptr; }
    std::vector<std::int64_t> frames() const
    {
        std::lock_guard guard(lock_);
        return frames_;
    }
    void forget()
    {
        std::lock_guard guard(lock_);
        frames_.clear();
    }

private:
    static GstPadProbeReturn onData(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto& self = *static_cast<SinkFrames*>(data);
        std::lock_guard guard(self.lock_);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
                gst_event_copy_segment(event, &self.segment_);
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (self.segment_.format != GST_FORMAT_TIME) {
            self.frames_.push_back(-1); // cannot be placed: counts as outside
            return GST_PAD_PROBE_OK;
        }
        const guint64 ns = gst_segment_to_stream_time(&self.segment_, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (ns != GST_CLOCK_TIME_NONE)
            self.frames_.push_back(self.clock_.frameOf(std::int64_t(ns) + self.clock_.stampSlack()));
        return GST_PAD_PROBE_OK;
    }

    media::FrameClock clock_;
    GstPad* pad_ = nullptr;
    gulong probe_ = 0;
    mutable std::mutex lock_;
    GstSegment segment_{};
    std::vector<std::int64_t> frames_;
};

std::string Listed(const std::vector<std::int64_t>& frames)
{
    std::ostringstream out;
    for (std::int64_t f : frames)
        out << f << ' ';
    return out.str();
}

// How many times the frames went from b back to a; false through first when
// any other pair does not follow one after the other, or a frame lies
// outside [low, b] (low: where playing began).
int Wraps(const std::vector<std::int64_t>& frames, std::int64_t low, std::int64_t a, std::int64_t b, bool& clean)
{
    clean = true;
    int wraps = 0;
    bool looped = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t f = frames[i];
        if (f < (looped ? a : low) || f > b)
            clean = false;
        if (i == 0)
            continue;
        const std::int64_t before = frames[i - 1];
        if (before == b && f == a) {
            ++wraps;
            looped = true;
        } else if (f != before + 1) {
            clean = false;
        }
    }
    return wraps;
}

struct LoopCase {
    const char* name;
    double rate;
    int a, b;
};

class LoopPlay : public ::testing::TestWithParam<LoopCase> {
protected:
    void SetUp() override
    {
        owner.resize(320, 240);
        owner.show();
        ASSERT_EQ(g.open(MediaPath(GetParam().name)), S_OK) << GetErrorDescription();
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(0, 0, 320, 240), S_OK);
        ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
        ASSERT_EQ(QueryInterface(g.builder, loop), S_OK);
    }

    HRESULT seek(std::int64_t n)
    {
        return Settled(g, g.seeking->SetPositions(&n, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    }
    HRESULT step(int by)
    {
        std::int64_t n = Position(g) + by;
        return Settled(g, g.seeking->SetPositions(&n, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    }
    media::FrameClock clock() const
    {
        double seconds = 0;
        ComPtr<IBasicVideo> video;
        QueryInterface(g.builder, video);
        // The fixtures' rates are whole or 30000/1001; their pictures start at 0.
        video->get_AvgTimePerFrame(&seconds);
        return std::abs(seconds * 30000 - 1001) < 1 ? media::FrameClock{{30000, 1001}, 0}
                                                    : media::FrameClock{{int(std::lround(1 / seconds)), 1}, 0};
    }

    QWidget owner;
    Graph g;
    ComPtr<IMediaLoop> loop;
};

} // namespace

// From before the loop, playing runs into it and then repeats it: each
// time B's frame is followed by A's, every frame in between comes in
// order, and nothing from outside the loop reaches the sink once it has
// begun. The speed is set after the loop, so that the seek that carries
// it keeps the loop's end. Paused, the picture on screen is the frame the
// position names, one of the loop's.
TEST_P(LoopPlay, RepeatsFromBToA)
{
    const auto [name, rate, a, b] = GetParam();
    const int low = a - 5;
    std::vector<int> wanted;
    for (int n = a - 1; n <= b + 1; ++n)
        wanted.push_back(n);
    const auto references = ReferenceFrames(MediaPath(name), wanted);
    ASSERT_EQ(references.size(), wanted.size());

    ASSERT_EQ(seek(low), S_OK);
    ASSERT_EQ(Settled(g, loop->SetLoop(a, b)), S_OK);
    EXPECT_EQ(Position(g), low); // before the loop's end: the picture stays
    std::int64_t start = -1, stop = -1;
    ASSERT_EQ(loop->GetLoop(&start, &stop), S_OK);
    EXPECT_EQ(start, a);
    EXPECT_EQ(stop, b);
    if (rate != 1.0)
        ASSERT_EQ(Settled(g, g.seeking->SetRate(rate)), S_OK);

    SinkFrames sink(g.impl->pipeline(), clock());
    ASSERT_TRUE(sink.found());
    ASSERT_EQ(g.control->Run(), S_OK);
    constexpr int kWraps = 3;
    bool clean = true;
    const bool wrapped = ProcessEventsUntil([&] { return Wraps(sink.frames(), low, a, b, clean) >= kWraps || !clean; },
                                            60000);
    ASSERT_EQ(g.control->Pause(), S_OK);
    const auto frames = sink.frames();
    EXPECT_TRUE(wrapped) << Listed(frames);
    EXPECT_GE(Wraps(frames, low, a, b, clean), kWraps) << Listed(frames);
    EXPECT_TRUE(clean) << Listed(frames);
    EXPECT_EQ(NextFailureOrEnd(g, 0), 0) << "the loop's end is no end of the file";

    // Paused in the loop: the frame the position names is on screen.
    ProcessEventsUntil([&] { return !g.impl->videoStats().skipping && Position(g) >= 0; }, 2000);
    const std::int64_t at = Position(g);
    EXPECT_GE(at, a);
    EXPECT_LE(at, b);
    Picture shown;
    ProcessEventsUntil([&] {
        shown = OnScreen(*g.impl);
        return ClosestFrame(shown, references) == at;
    }, 2000);
    EXPECT_EQ(ClosestFrame(shown, references), at);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LoopPlay,
                         ::testing::Values(LoopCase{"loop.mkv", 1.0, 30, 39}, LoopCase{"loop.mkv", 0.5, 30, 39},
                                           LoopCase{"loop.mkv", 2.0, 30, 39}, LoopCase{"loop.mkv", 4.0, 30, 59},
                                           // Stamped in whole milliseconds at 30000/1001:
                                           // pictures start up to a millisecond early.
                                           LoopCase{"loop.webm", 1.0, 35, 47}, LoopCase{"loop.webm", 1.5, 35, 47},
                                           // A single key frame, 30 pictures before the start.
                                           LoopCase{"v25.mp4", 1.0, 30, 39},
                                           // Other containers and decoders: Ogg Theora,
                                           // AVI with JPEG pictures, MPEG-2 in MPEG-TS
                                           // VP9.
                                           LoopCase{"v25.ogv", 1.0, 30, 39}, LoopCase{"v25.avi", 2.0, 30, 39},
                                           LoopCase{"vp9.webm", 1.0, 30, 39}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '.' || c == '-')
                                     c = '_';
                             return name + "_x" + std::to_string(int(info.param.rate * 10));
                         });

namespace {

// Plays until the sink has seen a frame past until, then pauses; the frames
// seen.
std::vector<std::int64_t> PlayUntil(Graph& g, SinkFrames& sink, std::int64_t until)
{
    sink.forget();
    EXPECT_EQ(g.control->Run(), S_OK);
    ProcessEventsUntil([&] { return !sink.frames().empty() && sink.frames().back() > until; }, 60000);
    EXPECT_EQ(g.control->Pause(), S_OK);
    return sink.frames();
}

bool InOrder(const std::vector<std::int64_t>& frames, std::int64_t a, std::int64_t b)
{
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i] != frames[i - 1] + 1 && !(frames[i - 1] == b && frames[i] == a))
            return false;
    return true;
}

class LoopMoves : public LoopPlay {};

} // namespace

// Steps go round the loop: one frame forward from B is A, and back from A
// is the frame before it; a seek past the loop plays on to wherever it
// goes, the loop kept for the next time playback comes from before it; a
// loop cleared while playing in it plays on past B without a seek, and so
// does a step from B once it is cleared while paused there.
TEST_P(LoopMoves, StepsSeeksAndClearing)
{
    constexpr int a = 30, b = 39;
    const auto references = ReferenceFrames(MediaPath(GetParam().name), {29, 30, 31, 39, 40, 41});
    ASSERT_EQ(references.size(), 6u);
    auto expectShown = [&](std::int64_t n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        EXPECT_EQ(Position(g), n);
        Picture shown;
        ProcessEventsUntil([&] { return ClosestFrame(shown = OnScreen(*g.impl), references) == n; }, 2000);
        EXPECT_EQ(ClosestFrame(shown, references), n);
    };

    EXPECT_EQ(loop->SetLoop(b, a), E_INVALIDARG);
    EXPECT_EQ(loop->SetLoop(a, a), E_INVALIDARG);
    std::int64_t start = 0, stop = 0;
    EXPECT_EQ(loop->GetLoop(&start, &stop), S_FALSE);

    ASSERT_EQ(seek(b), S_OK);
    ASSERT_EQ(Settled(g, loop->SetLoop(a, b)), S_OK);
    expectShown(b);
    ASSERT_EQ(step(+1), S_OK);
    expectShown(a);
    ASSERT_EQ(step(+1), S_OK);
    expectShown(a + 1);
    ASSERT_EQ(step(-1), S_OK);
    expectShown(a);
    ASSERT_EQ(step(-1), S_OK);
    expectShown(a - 1);

    SinkFrames sink(g.impl->pipeline(), clock());
    ASSERT_TRUE(sink.found());
    // Past the loop: on to the end, never back into it.
    ASSERT_EQ(seek(60), S_OK);
    auto frames = PlayUntil(g, sink, 80);
    EXPECT_TRUE(InOrder(frames, -1, -1)) << Listed(frames);
    EXPECT_GE(frames.front(), 60) << Listed(frames);
    EXPECT_EQ(loop->GetLoop(&start, &stop), S_OK);

    // From before it, round once, then cleared inside it: on past B.
    ASSERT_EQ(seek(25), S_OK);
    sink.forget();
    ASSERT_EQ(g.control->Run(), S_OK);
    const auto wrapped = [&] {
        const auto frames = sink.frames();
        for (std::size_t i = 1; i < frames.size(); ++i)
            if (frames[i - 1] == b && frames[i] == a)
                return true;
        return false;
    };
    EXPECT_TRUE(ProcessEventsUntil(wrapped, 60000));
    ASSERT_EQ(loop->ClearLoop(), S_OK);
    EXPECT_EQ(loop->GetLoop(&start, &stop), S_FALSE);
    ProcessEventsUntil([&] { return sink.frames().back() > b + 10; }, 60000);
    ASSERT_EQ(g.control->Pause(), S_OK);
    frames = sink.frames();
    EXPECT_TRUE(InOrder(frames, a, b)) << Listed(frames);
    EXPECT_GT(frames.back(), b + 10) << Listed(frames);

    // Cleared while paused on B: a step goes to the frame after it.
    ASSERT_EQ(seek(b), S_OK);
    ASSERT_EQ(Settled(g, loop->SetLoop(a, b)), S_OK);
    ASSERT_EQ(Settled(g, loop->ClearLoop()), S_OK);
    expectShown(b);
    ASSERT_EQ(step(+1), S_OK);
    expectShown(b + 1);
    ASSERT_EQ(step(+1), S_OK);
    expectShown(b + 2);
}

INSTANTIATE_TEST_SUITE_P(Files, LoopMoves,
                         ::testing::Values(LoopCase{"loop.mkv", 1.0, 30, 39}, LoopCase{"loop.webm", 1.0, 30, 39}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// A sound file loops by time: playback comes back to A at B, again and
// again, and never stands outside the loop once in it.
TEST(LoopSound, RepeatsBetweenTwoTimes)
{
    for (const char* name : {"tone.ogg", "tone.mp3", "tone.wav"}) {
        SCOPED_TRACE(name);
        Graph g;
        ASSERT_EQ(g.open(MediaPath(name)), S_OK) << GetErrorDescription();
        ComPtr<IMediaLoop> loop;
        ASSERT_EQ(QueryInterface(g.builder, loop), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
        constexpr std::int64_t kSecond = 10'000'000; // 100 ns units
        ASSERT_EQ(SeekTo(g, kSecond / 2), S_OK);
        ASSERT_EQ(Settled(g, loop->SetLoop(kSecond, 2 * kSecond)), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        int wraps = 0;
        bool inside = false, strayed = false;
        std::int64_t last = -1;
        ProcessEventsUntil([&] {
            const std::int64_t at = Position(g);
            if (at < 0)
                return false;
            if (at >= kSecond)
                inside = true;
            // A little past B: the position is the sound sink's, read while
            // the next round starts.
            if (inside && (at < kSecond - kSecond / 20 || at > 2 * kSecond + kSecond / 10))
                strayed = true;
            if (last >= 0 && at < last - kSecond / 2)
                ++wraps;
            last = at;
            return wraps >= 3 || strayed;
        }, 30000);
        ASSERT_EQ(g.control->Pause(), S_OK);
        EXPECT_FALSE(strayed) << last;
        EXPECT_GE(wraps, 3);
        EXPECT_EQ(NextFailureOrEnd(g, 0), 0);
    }
}

// MPEG-TS's demuxer takes no segment seek: the loop is refused with a
// reason, and the file goes on as before, seeks and playing to its end.
TEST(LoopRefused, ByADemuxerWithoutSegmentSeeks)
{
    // At the picture's own size: scaling this interlaced picture down
    // crashes GStreamer's scaler, loop or not.
    QWidget owner;
    owner.resize(720, 576);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath("interlaced.ts")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 720, 576), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    ComPtr<IMediaLoop> loop;
    ASSERT_EQ(QueryInterface(g.builder, loop), S_OK);
    ASSERT_EQ(SeekTo(g, 20), S_OK);
    ClearErrorDescription();
    EXPECT_EQ(loop->SetLoop(30, 39), E_FAIL);
    EXPECT_EQ(GetErrorDescription(), "This file cannot be played in a loop.");
    std::int64_t start = 0, stop = 0;
    EXPECT_EQ(loop->GetLoop(&start, &stop), S_FALSE);
    ClearErrorDescription();
    ASSERT_EQ(SeekTo(g, 100), S_OK) << GetErrorDescription();
    EXPECT_EQ(Position(g), 100);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(NextFailureOrEnd(g, 30000), EC_COMPLETE);
}
