// The graph keeps answering whatever GStreamer does: a sound track chosen
// while paused no longer deadlocks the next seek, and a call into GStreamer
// that never returns becomes an error the window can show, after which
// another file opens as ever.
#include "CommandThread.h"
#include "FilterGraph.h"
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QWidget>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

using namespace mediatest;

namespace {

IStreamSelect& Tracks(Graph& g)
{
    return *std::dynamic_pointer_cast<IStreamSelect>(g.builder);
}

// multi.mkv open in frame time, shown at its own size in owner.
void OpenShown(QWidget& owner, Graph& g)
{
    owner.resize(640, 360);
    owner.show();
    ASSERT_EQ(g.open(MediaPath("multi.mkv")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 640, 360), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
}

int PlayingSoundTrack(Graph& g)
{
    gint current = -1;
    g_object_get(g.impl->pipeline(), "current-audio", &current, nullptr);
    return current;
}

} // namespace

// Two sound tracks: chosen while paused, the second one used to leave the
// first one's streaming thread blocked behind the paused sound sink, and the
// next flushing seek waited on it for ever.
TEST(Answering, SoundTrackChosenWhilePausedThenStepAndSeek)
{
    QWidget owner;
    Graph g;
    OpenShown(owner, g);
    if (HasFatalFailure())
        return;
    const std::string file = MediaPath("multi.mkv");
    const auto references = ReferenceFrames(file, {125, 126, 127, 150, 151, 152});
    ASSERT_EQ(references.size(), 6u);

    // Played to its end and rewound, as the window does at the end.
    ASSERT_EQ(SeekTo(g, 360), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_EQ(NextFailureOrEnd(g, 20000), EC_COMPLETE);
    ASSERT_EQ(g.control->Stop(), S_OK);
    ASSERT_EQ(SeekTo(g, 0), S_OK);

    ASSERT_EQ(SeekTo(g, 125), S_OK);
    ASSERT_EQ(Tracks(g).SelectTrack(TrackKind::Audio, 1), S_OK);
    std::int32_t current = -1;
    EXPECT_EQ(Tracks(g).GetCurrentTrack(TrackKind::Audio, &current), S_OK);
    EXPECT_EQ(current, 1);

    ASSERT_EQ(SeekTo(g, 126), S_OK);
    EXPECT_EQ(Position(g), 126);
    EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), 126);
    ASSERT_EQ(SeekTo(g, 151), S_OK);
    EXPECT_EQ(Position(g), 151);
    EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), 151);

    // Heard once playback runs.
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_TRUE(ProcessEventsUntil([&] { return PlayingSoundTrack(g) == 1; }, 5000));
    EXPECT_EQ(Tracks(g).GetCurrentTrack(TrackKind::Audio, &current), S_OK);
    EXPECT_EQ(current, 1);
    // And back to the first while playing, then a seek.
    ASSERT_EQ(Tracks(g).SelectTrack(TrackKind::Audio, 0), S_OK);
    EXPECT_TRUE(ProcessEventsUntil([&] { return PlayingSoundTrack(g) == 0; }, 5000));
    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(SeekTo(g, 150), S_OK);
    EXPECT_EQ(Position(g), 150);
}

// Two subtitle tracks: paused after playing (slowly, here), the track shown
// has its thread held in the subtitle path, and choosing the other one used
// to leave the redrawing seek waiting on that thread for ever.
TEST(Answering, SubtitleTrackChosenWhilePausedThenSeek)
{
    QWidget owner;
    Graph g;
    OpenShown(owner, g);
    if (HasFatalFailure())
        return;

    ASSERT_EQ(Settled(g, g.seeking->SetRate(0.5)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(300);
    ASSERT_EQ(Tracks(g).SelectTrack(TrackKind::Text, -1), S_OK);
    ASSERT_GE(g.control->Pause(), S_OK);
    ASSERT_EQ(Settled(g, Tracks(g).SelectTrack(TrackKind::Text, 1)), S_OK);
    std::int32_t current = -1;
    EXPECT_EQ(Tracks(g).GetCurrentTrack(TrackKind::Text, &current), S_OK);
    EXPECT_EQ(current, 1);
    ASSERT_EQ(SeekTo(g, 150), S_OK);
    EXPECT_EQ(Position(g), 150);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(200);
    ASSERT_GE(g.control->Pause(), S_OK);
    EXPECT_GT(Position(g), 150);
    // And back to the first while paused.
    ASSERT_EQ(Settled(g, Tracks(g).SelectTrack(TrackKind::Text, 0)), S_OK);
    ASSERT_EQ(SeekTo(g, 60), S_OK);
    EXPECT_EQ(Position(g), 60);
    ASSERT_EQ(g.control->Run(), S_OK);
    ProcessEvents(200);
    ASSERT_GE(g.control->Pause(), S_OK);
    EXPECT_GT(Position(g), 60);
}

namespace {

// Holds every seek that reaches a pad until released: a GStreamer call that
// does not return.
struct SeekGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int held = 0;

    int heldSoFar()
    {
        std::lock_guard guard(lock);
        return held;
    }

    void release()
    {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }

    // On the thread that sends the seek.
    static GstPadProbeReturn hold(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEEK)
            return GST_PAD_PROBE_OK;
        auto& gate = **static_cast<std::shared_ptr<SeekGate>*>(data);
        std::unique_lock guard(gate.lock);
        ++gate.held;
        gate.opened.wait(guard, [&] { return gate.open; });
        return GST_PAD_PROBE_OK;
    }
};

} // namespace

class Unanswered : public ::testing::Test {
protected:
    ~Unanswered() override { gate->release(); }

    // Every seek sent to the file's pipeline stops at the video output.
    void closeTheGate(Graph& g)
    {
        GstElement* sink = nullptr;
        g_object_get(g.impl->pipeline(), "video-sink", &sink, nullptr);
        ASSERT_NE(sink, nullptr);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        ASSERT_NE(pad, nullptr);
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &SeekGate::hold,
                          new std::shared_ptr<SeekGate>(gate),
                          [](gpointer data) { delete static_cast<std::shared_ptr<SeekGate>*>(data); });
        gst_object_unref(pad);
        gst_object_unref(sink);
    }

    std::shared_ptr<SeekGate> gate = std::make_shared<SeekGate>();
};

TEST_F(Unanswered, ASeekThatNeverReturnsIsReportedAndAnotherFileOpens)
{
    // Pipelines of earlier tests have finished shutting down.
    ASSERT_TRUE(media::CommandThread::WaitForAbandoned(20000));
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.mp4")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    closeTheGate(g);

    // The calls return, saying the seek is on its way.
    EXPECT_EQ(AskSeek(g, 100), S_FALSE);
    EXPECT_EQ(Position(g), 100);
    EXPECT_EQ(AskSeek(g, 200), S_FALSE);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(g.control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);

    // Then it is an error, as any failure while playing.
    std::string reason;
    ASSERT_EQ(NextFailureOrEnd(g, 20000, &reason), EC_ERRORABORT);
    EXPECT_NE(reason.find("did not"), std::string::npos) << reason;
    EXPECT_EQ(gate->heldSoFar(), 1);
    // Halting playback, as the window does after an error, returns too.
    EXPECT_GE(g.control->Pause(), S_OK);

    // Another file opens and plays: the stuck pipeline is left behind.
    ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK) << GetErrorDescription();
    EXPECT_EQ(media::CommandThread::Abandoned(), 1);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    EXPECT_EQ(SeekTo(g, 50), S_OK);
    EXPECT_EQ(Position(g), 50);

    // Once the call returns, the pipeline left behind shuts down by itself.
    gate->release();
    EXPECT_TRUE(media::CommandThread::WaitForAbandoned(20000));
}

// Subtitles turned off while a seek to the same place is still on its way:
// that seek's picture may be drawn with the cue, so the place is sought
// again, and what stays on screen has none.
TEST_F(Unanswered, SubtitlesOffWhileASeekThereIsOnItsWayAreDrawnAnew)
{
    QWidget owner;
    owner.resize(320, 240);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath("tracks.mkv")), S_OK) << GetErrorDescription(); // a cue at 1-9 s
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 320, 240), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(SeekTo(g, 100), S_OK);
    const Picture subtitled = OnScreen(*g.impl);
    ASSERT_FALSE(subtitled.bgr.empty());

    closeTheGate(g);
    ASSERT_EQ(AskSeek(g, 100), S_FALSE);
    ASSERT_EQ(std::dynamic_pointer_cast<IStreamSelect>(g.builder)->SelectTrack(TrackKind::Text, -1), S_FALSE);
    gate->release();
    ASSERT_EQ(Settled(g, S_FALSE), S_OK);
    EXPECT_EQ(gate->heldSoFar(), 2) << "the place is sought again";
    // Where the cue was, the picture is now plain.
    const Picture plain = OnScreen(*g.impl);
    ASSERT_EQ(plain.bgr.size(), subtitled.bgr.size());
    int changed = 0;
    for (std::size_t i = subtitled.bgr.size() * 2 / 3; i < subtitled.bgr.size(); ++i)
        changed += std::abs(int(plain.bgr[i]) - int(subtitled.bgr[i])) > 64;
    EXPECT_GT(changed, 100);
}
