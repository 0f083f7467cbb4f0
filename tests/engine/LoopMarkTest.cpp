// L's three presses as the player takes them: A at the position, then B
// with the two in order, then off; what reaches the graph, in its own
// units; a refused B keeps A; a graph without the loop, or a refusal, says
// why; another file starts without one.
#include "PlayerFixture.h"

namespace {

using Loops = PlayerFixture;
using Mark = TVantuPlayer::TLoopMark;

void UseMediaTime(Script& s)
{
    s.frameSupported = S_FALSE;
    s.duration = 600'000'000;
}

} // namespace

TEST_F(Loops, ThreePressesSetATheLoopAndOff)
{
    struct Case {
        const char* name;
        bool mediaTime;
        std::int64_t first, second; // positions the graph reports at each press
        std::int64_t a, b;          // in player units
        const char* asked;          // what reaches the graph
    };
    const Case cases[] = {
        {"B after A", false, 100, 250, 100, 250, "SetLoop 100 250"},
        {"B before A: in order", false, 250, 100, 100, 250, "SetLoop 100 250"},
        {"media time: 50 ms units", true, 12'345'000, 20'000'000, 24, 40, "SetLoop 12000000 20000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        if (c.mediaTime)
            UseMediaTime(s);
        ASSERT_EQ(Open(), S_OK);

        s.position = c.first;
        TVantuPlayer::TLoopStep step = player.MarkLoop();
        EXPECT_EQ(step.Result.Code, S_OK);
        EXPECT_EQ(step.Mark, Mark::A);
        EXPECT_FALSE(player.LoopSet());
        EXPECT_EQ(player.LoopA(), c.mediaTime ? c.first / 500'000 : c.first);
        EXPECT_THAT(s.log, ::testing::Not(::testing::Contains(::testing::StartsWith("SetLoop"))));

        s.position = c.second;
        step = player.MarkLoop();
        EXPECT_EQ(step.Result.Code, S_OK);
        EXPECT_EQ(step.Mark, Mark::Loop);
        EXPECT_EQ(step.A, c.a);
        EXPECT_EQ(step.B, c.b);
        EXPECT_TRUE(player.LoopSet());
        EXPECT_EQ(player.LoopA(), c.a);
        EXPECT_EQ(player.LoopB(), c.b);
        EXPECT_THAT(s.log, ::testing::Contains(std::string(c.asked)));

        s.log.clear();
        step = player.MarkLoop();
        EXPECT_EQ(step.Result.Code, S_OK);
        EXPECT_EQ(step.Mark, Mark::Off);
        EXPECT_FALSE(player.LoopSet());
        EXPECT_EQ(player.LoopA(), -1);
        EXPECT_THAT(s.log, ::testing::ElementsAre("ClearLoop"));

        // And round again from A.
        EXPECT_EQ(player.MarkLoop().Mark, Mark::A);
    }
}

TEST_F(Loops, RefusalsSayWhyAndKeepA)
{
    ASSERT_EQ(Open(), S_OK);
    s.position = 100;
    ASSERT_EQ(player.MarkLoop().Mark, Mark::A);
    // On A's own frame: no one-frame loop, A stays.
    TVantuPlayer::TLoopStep step = player.MarkLoop();
    EXPECT_EQ(step.Result.Code, E_INVALIDARG);
    EXPECT_EQ(step.Result.Reason, "Loop B must differ from A.");
    EXPECT_EQ(step.Mark, Mark::A);
    EXPECT_EQ(player.LoopA(), 100);
    EXPECT_FALSE(player.LoopSet());
    EXPECT_THAT(s.log, ::testing::Not(::testing::Contains(::testing::StartsWith("SetLoop"))));

    // The graph refuses: its reason, and still A alone.
    s.results["SetLoop"] = E_FAIL;
    s.reasons["SetLoop"] = "This file cannot be positioned.";
    s.position = 300;
    step = player.MarkLoop();
    EXPECT_EQ(step.Result.Code, E_FAIL);
    EXPECT_EQ(step.Result.Reason, "This file cannot be positioned.");
    EXPECT_FALSE(player.LoopSet());
    EXPECT_EQ(player.LoopA(), 100);

    // Another file starts without a loop.
    s.results.erase("SetLoop");
    ASSERT_EQ(player.MarkLoop().Mark, Mark::Loop);
    ASSERT_TRUE(player.LoopSet());
    ASSERT_EQ(Open(u"other.mp4"), S_OK);
    EXPECT_FALSE(player.LoopSet());
    EXPECT_EQ(player.LoopA(), -1);
}

TEST_F(Loops, NoFileOrNoLoopInTheGraphFails)
{
    EXPECT_EQ(player.MarkLoop().Result.Code, E_FAIL);
    EXPECT_EQ(player.SetLoop(1, 2).Code, E_FAIL);
    s.lacks = Lacks::Audio; // a graph put together without the loop
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(player.MarkLoop().Result.Code, E_FAIL);
    EXPECT_EQ(player.LoopA(), -1);
}
