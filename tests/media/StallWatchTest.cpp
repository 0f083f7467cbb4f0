// The stall watch's rule, fed the moments a second apart that a playing
// file gives it: no waiting, no pipeline.
#include "StallWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using media::PlaybackNow;
using media::StallWatch;
using Verdict = StallWatch::Verdict;

constexpr std::int64_t kSecondNs = 1'000'000'000;

// A running file with a known position and, unless told otherwise, an end at 60 s. Fields not set
// here keep PlaybackNow's own defaults, so a case changes only what it is about.
PlaybackNow Playing(std::int64_t positionNs, std::int64_t endNs = 60 * kSecondNs)
{
    PlaybackNow now;
    now.running = true;
    now.positionKnown = true;
    now.positionNs = positionNs;
    now.endKnown = true;
    now.endNs = endNs;
    return now;
}

} // namespace

TEST(StallWatch, SaysWhenPlaybackThatShouldMoveHasNot)
{
    struct Case {
        const char* what;
        // What the pipeline says at second s (0, 1, 2, …).
        std::function<PlaybackNow(int s)> at;
        // Looks taken, one a second from s = 0, so the last falls at seconds - 1: 6 looks reach 5
        // s, just far enough for a stall.
        int seconds;
        // The verdict of the last look, which can differ from the first one said: the hang is said
        // at 5 s, and by the last look at 7 s the verdict is Fine again.
        Verdict last;
        int firstSaid; // the second of the first verdict other than Fine; -1: none
    };
    // Five seconds is the limit throughout. A position that stops at 4 s is stalled at 9 s. One
    // that starts at 58 s stands exactly on the end at s = 2, is first beyond it at s = 3 and is
    // reported at s = 8. The states that excuse a standstill get 12 looks, well over the limit.
    const Case cases[] = {
        {"moving on", [](int s) { return Playing(s * kSecondNs); }, 12, Verdict::Fine, -1},
        {"standing still while playing", [](int) { return Playing(3 * kSecondNs); }, 6, Verdict::Stalled, 5},
        {"standing still after moving for a while",
         [](int s) { return Playing(std::min(s, 4) * kSecondNs); }, 10, Verdict::Stalled, 9},
        {"paused", [](int) { auto n = Playing(3 * kSecondNs); n.running = false; return n; }, 12, Verdict::Fine, -1},
        {"at the end", [](int) { auto n = Playing(60 * kSecondNs); n.ended = true; return n; }, 12, Verdict::Fine,
         -1},
        {"filling its buffer", [](int) { auto n = Playing(3 * kSecondNs); n.buffering = true; return n; }, 12,
         Verdict::Fine, -1},
        {"a seek on its way", [](int) { auto n = Playing(3 * kSecondNs); n.moving = true; return n; }, 12,
         Verdict::Fine, -1},
        {"a position that cannot be read", [](int) { auto n = Playing(0); n.positionKnown = false; return n; }, 6,
         Verdict::Stalled, 5},
        {"running on past the end", [](int s) { return Playing((58 + s) * kSecondNs); }, 9, Verdict::PastEnd, 8},
        {"past a length nobody states", [](int s) { auto n = Playing((58 + s) * kSecondNs); n.endKnown = false; return n; },
         12, Verdict::Fine, -1},
        {"a call that does not return, paused",
         [](int s) { auto n = Playing(0); n.running = false; n.busy = "seek"; n.busyMs = s * 1000; return n; }, 8,
         Verdict::Fine, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new watch for each case, since it remembers earlier looks.
        StallWatch watch;
        watch.start(0);
        Verdict verdict = Verdict::Fine;
        int firstSaid = -1;
        int hung = 0;
        for (int s = 0; s < c.seconds; ++s) {
            verdict = watch.check(c.at(s), s * 1000);
            if (verdict != Verdict::Fine && firstSaid < 0)
                firstSaid = s;
            // Adds 0 or 1. The first and last verdicts alone would not show a hang repeated in
            // between.
            hung += verdict == Verdict::Hung;
        }
        EXPECT_EQ(firstSaid, c.firstSaid);
        EXPECT_EQ(verdict, c.last);
        EXPECT_LE(hung, 1) << "a hang is said once";
    }
}

TEST(StallWatch, PlayingAgainCountsFromThenAndANewFileForgetsTheHang)
{
    StallWatch watch;
    watch.start(0);
    EXPECT_EQ(watch.check(Playing(kSecondNs), 0), Verdict::Fine);
    EXPECT_EQ(watch.check(Playing(kSecondNs), 4000), Verdict::Fine);
    // Paused at 4 s, played again at 10 s: the five seconds count from the
    // first look after that.
    watch.start(10000);
    // This look starts the count, so 15000 is only four seconds on and still Fine, and 16000 makes
    // five. Counting from start() would already give a stall at 15000.
    EXPECT_EQ(watch.check(Playing(kSecondNs), 11000), Verdict::Fine);
    EXPECT_EQ(watch.check(Playing(kSecondNs), 15000), Verdict::Fine);
    EXPECT_EQ(watch.check(Playing(kSecondNs), 16000), Verdict::Stalled);

    PlaybackNow hung = Playing(0);
    hung.busy = "state change";
    hung.busyMs = 6000;
    EXPECT_EQ(watch.check(hung, 20000), Verdict::Hung);
    // The same call is still out, but its hang has been said.
    EXPECT_EQ(watch.check(hung, 21000), Verdict::Fine);
    // Forgets that the hang was said, so the same state is reported once more.
    watch.reset();
    watch.start(30000);
    EXPECT_EQ(watch.check(hung, 31000), Verdict::Hung);
}
