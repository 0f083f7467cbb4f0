// Sound and subtitles in step with the picture: the sound delay moves the
// moment the sound sink plays each block against the moment the picture's
// sink shows each frame, by the delay and in its direction; what the graph
// refuses, and what a new file starts with.
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

using namespace mediatest;

namespace {

IStreamTiming& Timing(Graph& g)
{
    return *dynamic_cast<IStreamTiming*>(g.impl);
}

// How late a sink acts on its buffers: for each, the pipeline's running
// time when the sink acted on it less the running time the buffer is
// stamped for. The least of them is the sink's own offset (its latency and
// whatever offset it is given): a busy machine can only make a buffer later.
class SinkLag {
public:
    // The sound sink: fakesink's handoff comes once it has waited for the
    // buffer's time.
    void watchHandoffs(GstElement* fakesink)
    {
        g_object_set(fakesink, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(fakesink, "handoff", G_CALLBACK(&SinkLag::onHandoff), this);
    }

    // The picture's sink, whose rendering calls no one: it takes the next
    // buffer only once it has shown the one before, so the arrival of each
    // buffer is when the one before it was shown.
    void watchArrivals(GstElement* sink)
    {
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &SinkLag::onArrival, this, nullptr);
        gst_object_unref(pad);
    }

    void restart()
    {
        std::lock_guard guard(lock_);
        least_ = std::numeric_limits<std::int64_t>::max();
        count_ = 0;
        previousRt_ = -1;
    }

    // ns; max() when nothing was seen since restart.
    std::int64_t least() const
    {
        std::lock_guard guard(lock_);
        return least_;
    }
    int count() const
    {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    // The sink's streaming thread.
    static bool times(GstElement* sink, GstPad* pad, GstBuffer* buffer, std::int64_t& now, std::int64_t& stamped)
    {
        GstClock* clock = gst_element_get_clock(sink);
        if (!clock || !GST_BUFFER_PTS_IS_VALID(buffer))
            return clock ? (gst_object_unref(clock), false) : false;
        now = std::int64_t(gst_clock_get_time(clock)) - std::int64_t(gst_element_get_base_time(sink));
        gst_object_unref(clock);
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (!event)
            return false;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        stamped = std::int64_t(gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
        gst_event_unref(event);
        return stamped >= 0;
    }

    static void onHandoff(GstElement* sink, GstBuffer* buffer, GstPad* pad, gpointer data)
    {
        auto* self = static_cast<SinkLag*>(data);
        std::int64_t now = 0, stamped = 0;
        if (!times(sink, pad, buffer, now, stamped))
            return;
        std::lock_guard guard(self->lock_);
        self->least_ = std::min(self->least_, now - stamped);
        ++self->count_;
    }

    static GstPadProbeReturn onArrival(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<SinkLag*>(data);
        GstElement* sink = GST_PAD_PARENT(pad);
        std::int64_t now = 0, stamped = 0;
        if (!times(sink, pad, GST_PAD_PROBE_INFO_BUFFER(info), now, stamped))
            return GST_PAD_PROBE_OK;
        std::lock_guard guard(self->lock_);
        if (self->previousRt_ >= 0) {
            self->least_ = std::min(self->least_, now - self->previousRt_);
            ++self->count_;
        }
        self->previousRt_ = stamped;
        return GST_PAD_PROBE_OK;
    }

    mutable std::mutex lock_; // guards what follows
    std::int64_t least_ = std::numeric_limits<std::int64_t>::max();
    int count_ = 0;
    std::int64_t previousRt_ = -1;
};

GstElement* FindByFactory(GstElement* bin, const char* factory)
{
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    GstElement* found = nullptr;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(element);
        if (f && g_str_equal(GST_OBJECT_NAME(f), factory))
            found = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

double Seconds(Graph& g)
{
    std::int64_t now = 0;
    g.seeking->GetCurrentPosition(&now);
    return now / 1e7;
}

// The sound sink named "ear" for the graphs opened while it lives.
class NamedSoundSink {
public:
    NamedSoundSink()
    {
        const char* kept = std::getenv("TOVARO_AUDIO_SINK");
        had_ = kept != nullptr;
        before_ = kept ? kept : "";
        setenv("TOVARO_AUDIO_SINK", "fakesink name=ear sync=true", 1);
    }
    ~NamedSoundSink() { had_ ? setenv("TOVARO_AUDIO_SINK", before_.c_str(), 1) : unsetenv("TOVARO_AUDIO_SINK"); }

private:
    bool had_ = false;
    std::string before_;
};

} // namespace

// Positive: the sound later than the picture; negative: earlier. Each
// stretch of playback is measured against the stretch with no delay, in
// the same run: the sound sink's lag less the picture sink's grows by the
// delay.
TEST(StreamTiming, SoundDelayMovesTheSoundAgainstThePicture)
{
    Graph g;
    {
        NamedSoundSink ear;
        ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK) << GetErrorDescription();
    }
    GstElement* ear = gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "ear");
    ASSERT_NE(ear, nullptr);
    GstElement* display = FindByFactory(g.impl->pipeline(), "appsink");
    ASSERT_NE(display, nullptr);
    SinkLag sound, picture;
    sound.watchHandoffs(ear);
    picture.watchArrivals(display);
    gst_object_unref(ear);
    gst_object_unref(display);

    ASSERT_EQ(g.control->Run(), S_OK);
    // Lag of the sound against the picture over 1.5 s of playback from
    // where it stands, once the change before has had half a second.
    auto measure = [&](std::int64_t& relative) {
        const double from = Seconds(g) + 0.5;
        ASSERT_TRUE(ProcessEventsUntil([&] { return Seconds(g) >= from; }, 8000));
        sound.restart();
        picture.restart();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Seconds(g) >= from + 1.5; }, 8000));
        ASSERT_GT(sound.count(), 10);
        ASSERT_GT(picture.count(), 10);
        relative = sound.least() - picture.least();
    };
    std::int64_t inStep = 0;
    ASSERT_NO_FATAL_FAILURE(measure(inStep));
    for (std::int32_t delay : {300, -200}) {
        ASSERT_EQ(Timing(g).put_AudioDelay(delay), S_OK) << delay;
        std::int32_t back = 0;
        ASSERT_EQ(Timing(g).get_AudioDelay(&back), S_OK);
        EXPECT_EQ(back, delay);
        std::int64_t relative = 0;
        ASSERT_NO_FATAL_FAILURE(measure(relative));
        const double moved = (relative - inStep) / 1e6;
        std::printf("sound delay %d ms: the sound moved %.1f ms against the picture\n", delay, moved);
        EXPECT_NEAR(moved, delay, 20.0) << delay;
    }
    OAFilterState state = State_Stopped;
    g.control->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
}

// Out of range, and what a file without sound or subtitles cannot take;
// another file starts in step, with the subtitles' size kept.
TEST(StreamTiming, RefusalsAndANewFile)
{
    Graph g;
    std::int32_t ms = 1, percent = 0;
    // Before any file: no delay, but a size to draw the next file's with.
    EXPECT_TRUE(FAILED(Timing(g).put_AudioDelay(100)));
    EXPECT_EQ(Timing(g).put_SubtitleSize(150), S_OK);

    ASSERT_EQ(g.open(MediaPath("tracks.mkv")), S_OK) << GetErrorDescription();
    const std::int32_t limit = IStreamTiming::kMaxDelayMs;
    for (std::int32_t bad : {limit + 1, -limit - 1}) {
        EXPECT_EQ(Timing(g).put_AudioDelay(bad), E_INVALIDARG) << bad;
        EXPECT_EQ(Timing(g).put_SubtitleDelay(bad), E_INVALIDARG) << bad;
    }
    for (std::int32_t bad : {IStreamTiming::kMinSubtitleSize - 1, IStreamTiming::kMaxSubtitleSize + 1, 0})
        EXPECT_EQ(Timing(g).put_SubtitleSize(bad), E_INVALIDARG) << bad;
    // A subtitle delay draws the still again: S_FALSE while that is still
    // on its way.
    EXPECT_EQ(Timing(g).put_AudioDelay(limit), S_OK);
    EXPECT_TRUE(SUCCEEDED(Timing(g).put_SubtitleDelay(-limit)));
    EXPECT_EQ(Timing(g).put_AudioDelay(-150), S_OK);
    EXPECT_TRUE(SUCCEEDED(Timing(g).put_SubtitleDelay(250)));
    Timing(g).get_AudioDelay(&ms);
    EXPECT_EQ(ms, -150);
    Timing(g).get_SubtitleDelay(&ms);
    EXPECT_EQ(ms, 250);
    Timing(g).get_SubtitleSize(&percent);
    EXPECT_EQ(percent, 150);

    // No subtitles; then no sound.
    ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK);
    Timing(g).get_AudioDelay(&ms);
    EXPECT_EQ(ms, 0);
    Timing(g).get_SubtitleDelay(&ms);
    EXPECT_EQ(ms, 0);
    Timing(g).get_SubtitleSize(&percent);
    EXPECT_EQ(percent, 150);
    EXPECT_EQ(Timing(g).put_SubtitleDelay(100), E_NOTIMPL);
    EXPECT_EQ(GetErrorDescription(), "The file has no subtitles.");
    EXPECT_EQ(Timing(g).put_AudioDelay(100), S_OK);
    ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK);
    EXPECT_EQ(Timing(g).put_AudioDelay(100), E_NOTIMPL);
    EXPECT_EQ(GetErrorDescription(), "The file has no sound.");
}
