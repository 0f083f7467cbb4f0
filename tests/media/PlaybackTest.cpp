// Running, pausing and stopping; the rate; the events that playback queues
// and the notify message they post.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mediatest;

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

std::int64_t Position(Graph& g)
{
    std::int64_t position = -1;
    g.seeking->GetCurrentPosition(&position);
    return position;
}

} // namespace

TEST(Playback, EndOfStreamIsQueuedAndNotified)
{
    Graph g;
    Receiver receiver;
    ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK);
    ASSERT_EQ(g.events->SetNotifyWindow(HandleOf(&receiver), kNotify, 0), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);

    // An empty queue with timeout 0 fails at once.
    std::int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(FAILED(g.events->GetEvent(&code, &p1, &p2, 0)));
    EXPECT_LT(timer.elapsed(), 50);

    std::int64_t near = 2990;
    ASSERT_EQ(g.seeking->SetPositions(&near, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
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
    ASSERT_EQ(g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(Position(g), 0);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(300);
    EXPECT_GT(Position(g), 2);
    EXPECT_LT(Position(g), 20);
}

TEST(Playback, StopKeepsPictureAndPositionAndRunGoesOn)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(800);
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

    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ProcessEvents(300);
    EXPECT_GT(Position(g), stoppedAt);
    EXPECT_LT(Position(g), stoppedAt + 15);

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

    ASSERT_EQ(g.seeking->SetRate(2.0), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(100);
    const std::int64_t from = Position(g);
    QElapsedTimer timer;
    timer.start();
    ProcessEvents(1000);
    const double seconds = timer.elapsed() / 1000.0;
    const double framesPerSecond = (Position(g) - from) / seconds;
    EXPECT_NEAR(framesPerSecond, 50.0, 6.0);

    for (double refused : {0.0, -1.0, -0.5}) {
        EXPECT_TRUE(FAILED(g.seeking->SetRate(refused))) << refused;
        ASSERT_EQ(g.seeking->GetRate(&rate), S_OK);
        EXPECT_EQ(rate, 2.0);
    }

    ASSERT_EQ(g.seeking->SetRate(0.5), S_OK);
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
