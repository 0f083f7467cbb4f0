// The arithmetic between frames, times and levels, at its edges.
#include "FrameTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace media;

namespace {

// Nanoseconds in a millisecond; the times in these tables are in nanoseconds.
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr FrameRate k25{25, 1};
constexpr FrameRate kNtsc{30000, 1001};

// One row serves both directions: ns is the input for FrameOfTime and FramesInDuration, and the
// expected result for MiddleOfFrame and StartOfFrame.
struct TimeCase {
    const char* what;
    std::int64_t ns;
    FrameRate rate;
    std::int64_t frame;
};

// A time a fraction of a nanosecond short of a frame must still count as that frame: frame 1 at
// 29.97 starts at 33366666.67 ns, and 33366666 gives 1. A time 0.1 ms short gives the frame
// before.
TEST(FrameTime, FrameOfTime)
{
    // In the last row the time multiplied by 25 no longer fits in 64 bits, though the answer does:
    // 9223372036.85 s x 25 = 230584300921 whole frames.
    const TimeCase cases[] = {
        {"start", 0, k25, 0},
        {"exact start of frame 1", 40 * kMs, k25, 1},
        {"just before frame 1", 40 * kMs - 100000, k25, 0},
        {"last of 3000 frames", 119960 * kMs, k25, 2999},
        {"frame 1 at 29.97, rounded down to the ns", 33366666, kNtsc, 1},
        {"frame 1 at 29.97, rounded down to the ms", 33 * kMs, kNtsc, 0},
        {"frame 599 at 29.97", 19986633333, kNtsc, 599},
        {"negative time", -5, k25, 0},
        {"no rate", 40 * kMs, FrameRate{0, 1}, 0},
        {"largest time", kMax, k25, 230584300921},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(FrameOfTime(c.ns, c.rate), c.frame) << c.what;
}

// The middle is (frame + 0.5) / rate: for frame 1 at 29.97 that is 1.5 x 1001 / 30000 s = 50050000
// ns. Negative frames and a missing rate give 0, and a result too large for 64 bits gives the
// maximum.
TEST(FrameTime, MiddleOfFrame)
{
    const TimeCase cases[] = {
        {"frame 0", 20 * kMs, k25, 0},
        {"last of 3000 frames", 119980 * kMs, k25, 2999},
        {"frame 1 at 29.97", 50050000, kNtsc, 1},
        {"negative frame", 0, k25, -1},
        {"no rate", 0, FrameRate{0, 0}, 7},
        {"largest frame saturates", kMax, k25, kMax},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(MiddleOfFrame(c.frame, c.rate), c.ns) << c.what;
}

// The start is rounded up, 33366666.67 to 33366667 ns, so that it never falls before the frame it
// names. Frame 57 at 30 a second is exactly 1.9 s and needs no rounding.
TEST(FrameTime, StartOfFrame)
{
    const TimeCase cases[] = {
        {"frame 0", 0, k25, 0},
        {"frame 57 at 30, a whole millisecond", 1900 * kMs, FrameRate{30, 1}, 57},
        {"frame 1 at 29.97, rounded up", 33366667, kNtsc, 1},
        {"negative frame", 0, k25, -1},
        {"no rate", 0, FrameRate{0, 0}, 7},
        {"largest frame saturates", kMax, k25, kMax},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(StartOfFrame(c.frame, c.rate), c.ns) << c.what;
    // The start belongs to its frame.
    for (FrameRate rate : {k25, kNtsc, FrameRate{30, 1}, FrameRate{1, 3}})
        for (std::int64_t frame : {1LL, 57LL, 599LL, 1LL << 30})
            EXPECT_EQ(FrameOfTime(StartOfFrame(frame, rate), rate), frame) << frame << " at " << rate.num;
}

// The middle is half a frame from either border, so rounding cannot push it into a neighbour. The
// largest case, frame 2^30 at 3 s each, is about 3.2e18 ns and still fits in 64 bits.
TEST(FrameTime, TheMiddleOfAFrameIsThatFrame)
{
    for (FrameRate rate : {k25, kNtsc, FrameRate{24000, 1001}, FrameRate{60, 1}, FrameRate{1, 3}})
        for (std::int64_t frame : {0LL, 1LL, 2LL, 599LL, 2999LL, 1LL << 30})
            EXPECT_EQ(FrameOfTime(MiddleOfFrame(frame, rate), rate), frame)
                << frame << " at " << rate.num << "/" << rate.den;
}

// A duration slightly short of a whole count must not lose the last frame: 20.019 s at 29.97 is
// 599.97 frames and gives 600. An unknown duration of -1 gives none.
TEST(FrameTime, FramesInDuration)
{
    const TimeCase cases[] = {
        {"120 s at 25", 120000 * kMs, k25, 3000},
        {"20.02 s at 29.97", 20020 * kMs, kNtsc, 600},
        {"a container that rounds the end down", 20019 * kMs, kNtsc, 600},
        {"empty", 0, k25, 0},
        {"unknown", -1, k25, 0},
        {"no rate", 120000 * kMs, FrameRate{0, 1}, 0},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(FramesInDuration(c.ns, c.rate), c.frame) << c.what;
}

// Start times of pictures 0 ... count-1 at the given time of each.
std::vector<std::int64_t> Starts(int count, const std::function<std::int64_t(int)>& at)
{
    std::vector<std::int64_t> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(at(i));
    return starts;
}

// Imitates times stored in whole milliseconds. At 29.97 the pictures fall at 0, 33, 67 and 100 ms,
// so the steps are uneven although the rate is constant.
std::int64_t WholeMs(double ms)
{
    return std::llround(ms) * kMs;
}

// The rate must follow the usual step, not the average. With four pictures missing, one step is
// 200 ms among steps of 40; the average of 54.5 ms would give about 18 a second instead of 25.
TEST(FrameTime, NominalRate)
{
    struct RateCase {
        const char* what;
        std::vector<std::int64_t> starts;
        FrameRate rate;
    };
    // Times in decoding order give even 40 ms steps only once sorted. A step that fits no common
    // rate is kept to a thousandth: 1000 / 137 = 7.299. Fewer than two pictures have no step,
    // hence 0/1.
    const RateCase cases[] = {
        {"25 a second", Starts(16, [](int i) { return i * 40 * kMs; }), k25},
        {"25 a second from 3 ms", Starts(16, [](int i) { return 3 * kMs + i * 40 * kMs; }), k25},
        {"29.97, to the ns", Starts(16, [](int i) { return std::int64_t(i * 33366666.7); }), kNtsc},
        {"29.97 in whole ms", Starts(16, [](int i) { return WholeMs(i * 33.3667); }), kNtsc},
        {"60 in whole ms", Starts(16, [](int i) { return WholeMs(i * 16.6667); }), FrameRate{60, 1}},
        {"25 with four pictures missing", Starts(12, [](int i) { return (i < 8 ? i : i + 4) * 40 * kMs; }), k25},
        {"25 with a time repeated", {0, 40 * kMs, 80 * kMs, 80 * kMs, 120 * kMs}, k25},
        {"25 in decoding order", {0, 120 * kMs, 40 * kMs, 80 * kMs, 240 * kMs, 160 * kMs, 200 * kMs}, k25},
        {"12.5 a second", Starts(16, [](int i) { return i * 80 * kMs; }), FrameRate{25, 2}},
        {"every 137 ms", Starts(16, [](int i) { return i * 137 * kMs; }), FrameRate{7299, 1000}},
        {"one picture every 4 s", {0, 4000 * kMs, 8000 * kMs}, FrameRate{1, 4}},
        {"one picture", {0}, FrameRate{0, 1}},
        {"no pictures", {}, FrameRate{0, 1}},
    };
    for (const RateCase& c : cases) {
        const FrameRate rate = NominalRate(c.starts);
        // Numerator and denominator are compared separately, so an equal fraction in other terms,
        // such as 50/4 for 25/2, would fail.
        EXPECT_EQ(rate.num, c.rate.num) << c.what;
        EXPECT_EQ(rate.den, c.rate.den) << c.what;
    }
}

// The factor is 10^(v/2000), so -600 gives 10^-0.3 = 0.501187. From -10000 down it is 0; the
// formula's 0.00001 would miss by more than the tolerance.
TEST(FrameTime, VolumeInHundredthsOfADecibel)
{
    const std::pair<std::int32_t, double> cases[] = {
        {0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-9999, 0.0000100115}, {-10000, 0.0}, {-20000, 0.0},
    };
    for (const auto& [volume, amplitude] : cases)
        EXPECT_NEAR(AmplitudeOfVolume(volume), amplitude, 1e-6) << volume;
}

// A negative balance gives a negative panorama and cuts the right channel; a positive one cuts the
// left. At 2000 the part cut is 1 - 10^-1 = 0.9.
TEST(FrameTime, BalanceCutsTheOppositeChannel)
{
    const std::pair<std::int32_t, float> cases[] = {
        {0, 0.0f}, {-600, -0.498813f}, {600, 0.498813f}, {-2000, -0.9f}, {10000, 0.99999f}, {-10000, -0.99999f},
    };
    for (const auto& [balance, panorama] : cases)
        EXPECT_NEAR(PanoramaOfBalance(balance), panorama, 1e-6) << balance;
}

} // namespace

// Milliseconds are cut off, not rounded, negative times show as zero, and the hours grow past two
// digits without wrapping.
TEST(FrameTime, TimeText)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00:00.000"},
        {-5 * kMs, "0:00:00.000"},
        {39999999, "0:00:00.039"}, // not yet 40 ms
        {61 * 1000 * kMs + 5 * kMs, "0:01:01.005"},
        {3600LL * 1000 * kMs, "1:00:00.000"},
        {(100LL * 3600 + 59 * 60 + 59) * 1000 * kMs + 999 * kMs, "100:59:59.999"},
        {kMax, "2562047:47:16.854"},
    };
    for (const auto& [ns, text] : cases)
        EXPECT_EQ(TimeText(ns), text) << ns;
}
