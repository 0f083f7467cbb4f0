// A pause or seek that the pipeline cannot finish soon (a download that
// stopped early: a good start, then zeros) returns at once instead of
// holding the caller, and a seek that never finishes is reported later as
// a graph event. Either way the file goes on answering.
#include "FilterGraph.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

using namespace mediatest;

namespace {

constexpr std::int64_t kSecond = 10000000; // in 100 ns

// The demuxer estimates the length of such a file from its size on its own
// thread, and an open that comes first finds no length and nothing to seek
// in: as often as not. The tests need the length, so they open again until
// it is there.
void OpenWithALength(Graph& g, const GUID& format)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_EQ(g.open(MediaPath("tail.ts")), S_OK) << GetErrorDescription();
        if (g.seeking->SetTimeFormat(format) == S_OK)
            return;
    }
    FAIL() << "tail.ts never opened with a length";
}

// Back in the good part, the file positions and shows a picture as ever.
void ExpectItStillAnswers(Graph& g)
{
    ASSERT_EQ(SeekTo(g, 1 * kSecond), S_OK) << GetErrorDescription();
    OAFilterState state = State_Stopped;
    EXPECT_EQ(g.control->GetState(0, &state), S_OK);
    EXPECT_NEAR(Position(g), 1 * kSecond, kSecond / 10);
    std::int32_t size = 0;
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_GT(size, 0);
}

} // namespace

TEST(SlowChange, APauseThatCannotSettleReturnsAtOnce)
{
    Graph g;
    ASSERT_NO_FATAL_FAILURE(OpenWithALength(g, TIME_FORMAT_MEDIA_TIME));
    // Getting near the zeros is the set-up, not the call under test.
    ASSERT_EQ(SeekTo(g, 5 * kSecond), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.control->Run(), S_OK);
    // Past the last picture the sinks wait for data that the zeros never
    // give; the position stops there.
    std::int64_t last = -1;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const std::int64_t now = Position(g);
            const bool still = now > 5 * kSecond && now == last;
            last = now;
            ProcessEvents(200);
            return still;
        },
        20000));

    EXPECT_EQ(g.control->Pause(), S_FALSE);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(g.control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    ExpectItStillAnswers(g);
}

TEST(SlowChange, ASeekThatCannotSettleGoesOnAndFailsAsAnEvent)
{
    Graph g;
    ASSERT_NO_FATAL_FAILURE(OpenWithALength(g, TIME_FORMAT_MEDIA_TIME));
    ASSERT_EQ(g.control->Pause(), S_OK);

    // Deep into the zeros: the estimated duration reaches far beyond.
    const std::int64_t target = 1000 * kSecond;
    ASSERT_EQ(AskSeek(g, target), S_FALSE) << GetErrorDescription();
    EXPECT_EQ(Position(g), target);
    OAFilterState state = State_Stopped;
    EXPECT_EQ(g.control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);

    std::string reason;
    ASSERT_EQ(NextFailureOrEnd(g, 30000, &reason), EC_ERRORABORT);
    EXPECT_EQ(reason, "Positioning did not finish within 5 seconds.");
    ExpectItStillAnswers(g);
}

TEST(SlowChange, AStepWhileASeekIsOnItsWayBecomesASeek)
{
    Graph g;
    ASSERT_NO_FATAL_FAILURE(OpenWithALength(g, TIME_FORMAT_FRAME));
    ASSERT_EQ(g.control->Pause(), S_OK);
    std::int64_t far = 25000;
    ASSERT_EQ(g.seeking->SetPositions(&far, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_FALSE);
    // One frame on from where the file is going, and back to the start:
    // none waits for the picture that does not come.
    std::int64_t next = Position(g) + 1;
    EXPECT_EQ(next, far + 1);
    EXPECT_EQ(g.seeking->SetPositions(&next, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_FALSE);
    EXPECT_EQ(Position(g), far + 1);
    // Asked again while it is on its way, the same place is no new seek.
    EXPECT_EQ(g.seeking->SetPositions(&next, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_FALSE);
    std::int64_t start = 25;
    EXPECT_TRUE(SUCCEEDED(
        g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
    EXPECT_EQ(Position(g), 25);
    OAFilterState state = State_Stopped;
    EXPECT_TRUE(ProcessEventsUntil([&] { return g.control->GetState(0, &state) == S_OK; }, 5000));
    EXPECT_EQ(Position(g), 25);
    // The superseded seeks report nothing.
    EXPECT_EQ(NextFailureOrEnd(g, 6000), 0);
}
