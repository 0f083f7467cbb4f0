// Running, pausing and stopping; the rate; the events that playback queues
// and the notify message they post.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

using namespace mediatest;
using testsupport::Advance;
using testsupport::MeasureAdvance;
using testsupport::MostUnitsIn;
using testsupport::PlaysAt;

namespace {

constexpr std::uint32_t kNotify = 0x0400 + 1000;

// A window that counts the notify messages it receives.
class Receiver : public QWidget {
public:
    int received = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == WindowMessageEvent::eventType() && static_cast<WindowMessageEvent*>(e)->message == kNotify) {
            ++received;
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace

TEST(Playback, EndOfStreamIsQueuedAndNotified)
{
    Graph g;
    Receiver receiver;
    ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    // Near the end before anyone is told of events: the seek's own notice
    // is not the one looked for.
    std::int64_t near = 2990;
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&near, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    ASSERT_EQ(g.events->SetNotifyWindow(HandleOf(&receiver), kNotify, 0), S_OK);

    // An empty queue with timeout 0 fails at once: sooner than the same
    // queue takes to give up a wait of 200 ms.
    std::int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(FAILED(g.events->GetEvent(&code, &p1, &p2, 200)));
    const qint64 waited = timer.nsecsElapsed();
    timer.restart();
    EXPECT_TRUE(FAILED(g.events->GetEvent(&code, &p1, &p2, 0)));
    EXPECT_LT(timer.nsecsElapsed(), waited);

    ASSERT_EQ(g.control->Run(), S_OK);
    // The message is posted from the streaming thread and arrives through
    // the event loop.
    ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received > 0; }, 3000));
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(g.events->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(Position(g), 3000);
    EXPECT_TRUE(FAILED(g.events->GetEvent(&code, &p1, &p2, 0)));

    // What the player does at the end: stop and rewind; it plays again.
    ASSERT_EQ(g.control->Stop(), S_OK);
    std::int64_t start = 0;
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    EXPECT_EQ(Position(g), 0);
    timer.restart();
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > 2; }, 5000));
    // From the start: no further than the time since Run allows.
    const std::int64_t played = Position(g);
    EXPECT_LE(played, MostUnitsIn(timer.elapsed(), 25.0));
}

TEST(Playback, StopKeepsPictureAndPositionAndRunGoesOn)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > 10; }, 5000));
    ASSERT_EQ(g.control->Stop(), S_OK);
    OAFilterState state = -1;
    EXPECT_EQ(g.control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    const std::int64_t stoppedAt = Position(g);
    EXPECT_GT(stoppedAt, 10);
    ProcessEvents(300);
    EXPECT_EQ(Position(g), stoppedAt);
    std::int32_t size = 0;
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 320 * 3 * 240);

    QElapsedTimer sinceRun;
    sinceRun.start();
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > stoppedAt; }, 5000));
    // It goes on from where it stopped, not from where the time spent
    // stopped would have taken it.
    const std::int64_t resumed = Position(g);
    EXPECT_LE(resumed, stoppedAt + MostUnitsIn(sinceRun.elapsed(), 25.0));

    ASSERT_EQ(g.control->Pause(), S_OK);
    EXPECT_EQ(g.control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
}

TEST(Playback, RateAppliesAndRefusesZeroAndNegative)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    double rate = 0;
    ASSERT_EQ(g.seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);

    ASSERT_EQ(Settled(g, g.seeking->SetRate(2.0)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    // 50 frames a second of the time measured around the readings, once
    // playback has got going.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > 0; }, 5000));
    const Advance advance = MeasureAdvance([&] { return Position(g); }, 1000);
    EXPECT_TRUE(PlaysAt(advance, 50.0)) << advance.describe();

    for (double refused : {0.0, -1.0, -0.5}) {
        EXPECT_TRUE(FAILED(g.seeking->SetRate(refused))) << refused;
        ASSERT_EQ(g.seeking->GetRate(&rate), S_OK);
        EXPECT_EQ(rate, 2.0);
    }

    ASSERT_EQ(Settled(g, g.seeking->SetRate(0.5)), S_OK);
    ASSERT_EQ(g.seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 0.5);
}

// A sound output that fails after a few buffers stands in for any failure
// while streaming.
TEST(Playback, StreamingFailureIsQueuedWithItsCodeAndReason)
{
    const std::string saved = std::getenv("TOVARO_AUDIO_SINK") ? std::getenv("TOVARO_AUDIO_SINK") : "";
    setenv("TOVARO_AUDIO_SINK", "identity error-after=20 ! fakesink sync=true", 1);
    Graph g;
    const HRESULT opened = g.open(MediaPath("tone.ogg"));
    setenv("TOVARO_AUDIO_SINK", saved.c_str(), 1);
    ASSERT_EQ(opened, S_OK) << GetErrorDescription();

    ASSERT_EQ(g.control->Run(), S_OK);
    ClearErrorDescription();
    std::int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (code != EC_ERRORABORT && SUCCEEDED(g.events->GetEvent(&code, &p1, &p2, 3000))) {
    }
    ASSERT_EQ(code, EC_ERRORABORT);
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(p1)));
    EXPECT_FALSE(GetErrorDescription().empty());
}

namespace {

struct PauseCase {
    const char* file;
    int width;
    int height;
};

class PausedWhilePlaying : public ::testing::TestWithParam<PauseCase> {};

} // namespace

// Paused while playing, the frame the position names is the picture on
// screen and in the grabber, however the clock stood against it: the
// number shown, the next step and a capture all start from it.
TEST_P(PausedWhilePlaying, ThePositionIsThePictureShown)
{
    const PauseCase& c = GetParam();
    constexpr int kLatest = 60; // frames; five short runs stay well below
    std::vector<int> frames;
    for (int n = 0; n <= kLatest + 5; ++n)
        frames.push_back(n);
    const auto references = ReferenceFrames(MediaPath(c.file), frames);
    ASSERT_EQ(references.size(), frames.size());
    std::map<int, Picture> above;
    for (const auto& [n, picture] : references)
        above[n] = AboveSubtitles(picture);

    QWidget owner;
    owner.resize(c.width, c.height);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath(c.file)), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, c.width, c.height), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(testing::Message() << "pause " << run);
        ASSERT_EQ(g.control->Run(), S_OK);
        ProcessEvents(120 + 30 * run);
        ASSERT_GE(g.control->Pause(), S_OK);
        OAFilterState state;
        ASSERT_TRUE(ProcessEventsUntil([&] { return g.control->GetState(0, &state) == S_OK; }, 10000));
        const std::int64_t position = Position(g);
        ASSERT_LE(position, kLatest);
        EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), position) << "grabber";
        Picture shown;
        ProcessEventsUntil([&] {
            shown = AboveSubtitles(OnScreen(*g.impl));
            return ClosestFrame(shown, above) == position;
        }, 2000);
        EXPECT_EQ(ClosestFrame(shown, above), position) << "screen";

        // The next step goes on from the picture shown.
        std::int64_t next = position + 1;
        ASSERT_EQ(Settled(g, g.seeking->SetPositions(&next, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
        EXPECT_EQ(Position(g), position + 1);
        EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), position + 1) << "grabber after a step";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PausedWhilePlaying,
                         ::testing::Values(PauseCase{"v25.mp4", 320, 240}, PauseCase{"multi.mkv", 640, 360}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Paused after playing behind, the pictures still to come lack some that
// the decoder leaves out to catch up; steps still show every picture in
// turn.
TEST(PausedBehind, EveryStepIsTheNextPicture)
{
    constexpr int kSteps = 16;
    std::vector<int> frames;
    for (int n = 0; n <= 60; ++n)
        frames.push_back(n);
    const auto references = ReferenceFrames(MediaPath("v25.mp4"), frames);
    ASSERT_EQ(references.size(), frames.size());
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.mp4")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(300);
    ASSERT_GE(g.control->Pause(), S_OK);
    OAFilterState state;
    ASSERT_TRUE(ProcessEventsUntil([&] { return g.control->GetState(0, &state) == S_OK; }, 10000));
    const std::int64_t position = Position(g);
    ASSERT_LE(position + kSteps, frames.back());
    EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), position);

    // What the video window said last while playing: a fifth of a second
    // behind at the picture now shown. Played from the start without a
    // seek, running time is stream time.
    GstElement* sink = nullptr;
    g_object_get(g.impl->pipeline(), "video-sink", &sink, nullptr);
    ASSERT_NE(sink, nullptr);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_object_unref(sink);
    ASSERT_NE(pad, nullptr);
    const GstClockTime shownAt = GstClockTime(position) * 40 * GST_MSECOND;
    EXPECT_TRUE(gst_pad_push_event(pad, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 1.0, 200 * GST_MSECOND, shownAt)));
    gst_object_unref(pad);

    for (int i = 1; i <= kSteps; ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        std::int64_t next = position + i;
        ASSERT_EQ(Settled(g, g.seeking->SetPositions(&next, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
        EXPECT_EQ(Position(g), position + i);
        EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), position + i);
    }
}
