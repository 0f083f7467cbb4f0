// Run, pause and stop; positions and steps with their units; rate
// arithmetic; graph events; volume and balance.
#include "MathErrors.h"
#include "PlayerFixture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>

using ::testing::ElementsAre;

namespace {

// Opens a file in frame time or in media time.
void UseTimeFormat(Script& s, bool mediaTime)
{
    // Call this before Open, as each test here does. S_FALSE to the frame question puts the player
    // in media time, where it counts in units of 50 ms while the framework counts in 100 ns. The
    // duration of 600'000'000 is thus 60 s, or 1200 player units; in frame time it is 3000 frames.
    s.frameSupported = mediaTime ? S_FALSE : S_OK;
    s.duration = mediaTime ? 600'000'000 : 3000;
}

} // namespace

using Transport = PlayerFixture;

// Playing() follows the result of the latest Run: a success code, S_FALSE included, sets it, and a
// failure clears it even if an earlier Run had succeeded.
TEST_F(Transport, PlayRecordsWhetherTheGraphRan)
{
    ASSERT_EQ(Open(), S_OK);
    s.results["Run"] = S_FALSE; // still running, only not yet there
    EXPECT_EQ(player.Play(), S_FALSE);
    EXPECT_TRUE(player.Playing());
    s.results["Run"] = VFW_E_WRONG_STATE;
    EXPECT_EQ(player.Play(), VFW_E_WRONG_STATE);
    EXPECT_FALSE(player.Playing());
    // The scripted failure still applies to this call, whose result is ignored. It is the third of
    // the four "Run" entries in the log.
    player.Play();
    s.results.clear();
    EXPECT_EQ(player.Play(), S_OK);
    player.Pause();
    EXPECT_FALSE(player.Playing());
    // The list is exact, so it also relies on Open leaving an empty log behind.
    EXPECT_THAT(s.log, ElementsAre("Run", "Run", "Run", "Run", "Pause"));
}

// Why an operation failed comes back with its result, from the call that
// failed: nothing an earlier call left behind is taken for it.
TEST_F(Transport, AReasonTravelsWithTheResultOfTheCallThatFailed)
{
    // operation is the key for both the scripted result and the scripted reason. It names the
    // framework call that has to fail, which need not be the first one the player method makes:
    // StepForward reads the positions and Faster reads the rate beforehand.
    struct Case {
        const char* operation;
        std::function<TResult(TVantuPlayer&)> call;
    };
    const Case cases[] = {
        {"RenderFile", [](TVantuPlayer& p) { return p.OpenFile(u"film.mkv"); }},
        {"Run", [](TVantuPlayer& p) { return p.Play(); }},
        {"SetPositions", [](TVantuPlayer& p) { return p.SetPosition(12); }},
        {"SetPositions", [](TVantuPlayer& p) { return p.StepForward(1); }},
        {"SetRate", [](TVantuPlayer& p) { return p.Faster(false, 2.0); }},
        {"SetRate", [](TVantuPlayer& p) { return p.SetRate(0.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // A fresh script lets Open succeed; the failure is set only afterwards. The order matters
        // most for the "RenderFile" row, which would otherwise already fail in Open.
        s = Script{};
        ASSERT_EQ(Open(), S_OK);
        s.results[c.operation] = E_FAIL;
        s.reasons[c.operation] = "the reason";
        TResult r = c.call(player);
        EXPECT_EQ(r, E_FAIL);
        EXPECT_EQ(r.Reason, "the reason");
        // The shared description must be empty once the result has taken the text, or the next
        // failure could pick it up.
        EXPECT_EQ(GetErrorDescription(), "") << "taken into the result";
        // A failure that gives no reason does not inherit one.
        s = Script{};
        ASSERT_EQ(Open(), S_OK);
        s.results[c.operation] = E_FAIL;
        // Stale text is planted after Open, so that only the call under test can discard it.
        // Without that, r.Reason would show this string.
        SetErrorDescription("left by an earlier call");
        r = c.call(player);
        EXPECT_EQ(r, E_FAIL);
        EXPECT_EQ(r.Reason, "");
    }
    // A success carries none.
    s = Script{};
    ASSERT_EQ(Open(), S_OK);
    // No result is scripted for "Run", so it succeeds while still leaving a reason, and that
    // reason must be dropped.
    s.reasons["Run"] = "said anyway";
    EXPECT_EQ(player.Play().Reason, "");
}

TEST_F(Transport, AnEventThatEndsPlaybackSaysWhy)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(player.SetNotifyWindow(1, 2024), S_OK);
    // The two events are fetched in this order. The first is an ordinary end without a reason, the
    // second an abort with one.
    s.events = {{EC_COMPLETE, 0, 0}, {EC_ERRORABORT, E_FAIL, 0}};
    std::int32_t code = 0, p1 = 0, p2 = 0;
    // A non-empty start value shows that GetEvent overwrites the string even when there is nothing
    // to report.
    std::string reason = "old";
    SetErrorDescription("left by an earlier call");
    EXPECT_EQ(player.GetEvent(code, p1, p2, 0, reason), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(reason, "");
    // Set only after the first event was fetched, so the text belongs to the second. Here a reason
    // arrives alongside S_OK: the fetch succeeds, and it is the event that tells of a failure.
    s.reasons["GetEvent"] = "the decoder gave up";
    EXPECT_EQ(player.GetEvent(code, p1, p2, 0, reason), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(reason, "the decoder gave up");
}

TEST_F(Transport, StopStopsAndRewindsFromEveryStateOfALoadedGraph)
{
    // before brings the loaded graph into the state that Stop is then called from.
    struct Case {
        const char* name;
        std::function<void(TVantuPlayer&)> before;
        bool mediaTime;
    };
    const Case cases[] = {
        {"playing", [](TVantuPlayer& p) { p.Play(); }, false},
        {"paused after playing", [](TVantuPlayer& p) { p.Play(); p.Pause(); }, false},
        {"paused without playing", [](TVantuPlayer& p) { p.Pause(); }, false},
        {"never started", [](TVantuPlayer&) {}, false},
        {"playing in media time", [](TVantuPlayer& p) { p.Play(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        UseTimeFormat(s, c.mediaTime);
        s.position = 1'234'567;
        // A stop position the framework already holds. If Stop passed it on, 9999 would appear as
        // the third number of the SetPositions entry.
        s.stop = 9'999;
        ASSERT_EQ(Open(), S_OK);
        c.before(player);
        // Drops whatever before logged, so that only the calls made by Stop are compared.
        s.log.clear();
        player.Stop();
        // Position 0 is 0 in either unit; no stop is set.
        EXPECT_THAT(s.log, ElementsAre("Stop", "SetPositions 0 1 0 0"));
        EXPECT_FALSE(player.Playing());
    }
}

TEST_F(Transport, PositionsAreConvertedOnlyInMediaTime)
{
    // One unit is 500'000 framework ticks. Reading divides and drops the remainder: 123'450'000 /
    // 500'000 = 246.9 gives 246. Seeking multiplies: 246 * 500'000 = 123'000'000. A position read
    // and then sought again can therefore land up to one unit nearer to zero.
    struct Case {
        const char* name;
        bool mediaTime;
        std::int64_t framework; // position the framework reports
        HRESULT readResult;
        std::int64_t read; // what GetPosition hands out
        std::int64_t asked; // what SetPosition is given
        std::int64_t sought; // what reaches SetPositions
    };
    const Case cases[] = {
        {"frames pass unchanged", false, 1234, S_OK, 1234, 77, 77},
        {"12.345 s is unit 246, unit 246 is 12.3 s", true, 123'450'000, S_OK, 246, 246, 123'000'000},
        {"truncates towards zero", true, -750'000, S_OK, -1, -3, -1'500'000},
        {"less than one unit", true, 499'999, S_OK, 0, 0, 0},
        {"converted even when the read failed", true, 1'000'000, VFW_E_WRONG_STATE, 2, 1, 500'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        UseTimeFormat(s, c.mediaTime);
        ASSERT_EQ(Open(), S_OK);
        // The script is changed after Open, so these values and results meet only the calls below.
        s.position = c.framework;
        s.stop = 4242;
        s.results["GetCurrentPosition"] = c.readResult;
        // S_FALSE is a success code other than S_OK, which shows that SetPosition hands back the
        // framework's own answer.
        s.results["SetPositions"] = S_FALSE;

        std::int64_t pos = 0;
        // The last row pairs a failed read with a position of 2: pos is written whatever the
        // result, so a caller has to look at the result first.
        EXPECT_EQ(player.GetPosition(pos), c.readResult);
        EXPECT_EQ(pos, c.read);
        s.log.clear();
        EXPECT_EQ(player.SetPosition(c.asked), S_FALSE);
        // A logged seek reads as position, its flag, stop, its flag. The stop goes out as 0 with
        // flag 0, so the 4242 held by the framework is neither sent nor changed.
        EXPECT_THAT(s.log, ElementsAre("SetPositions " + std::to_string(c.sought) + " 1 0 0"));
    }
}

TEST_F(Transport, SeekToKeepsItsResultInLastResult)
{
    s.frameSupported = S_FALSE;
    ASSERT_EQ(Open(), S_OK);
    s.results["SetPositions"] = VFW_E_WRONG_STATE;
    player.SeekTo(246);
    EXPECT_EQ(player.LastResult(), VFW_E_WRONG_STATE);
    // With the failure removed, the second seek has to replace the stored error with S_OK;
    // LastResult does not hold on to the first failure.
    s.results.clear();
    player.SeekTo(246);
    EXPECT_EQ(player.LastResult(), S_OK);
    EXPECT_THAT(s.log, ElementsAre("SetPositions 123000000 1 0 0", "SetPositions 123000000 1 0 0"));
}

// The window's seek keys: seconds become frames at the file's rate, or units
// of 50 ms in media time; the start and the end hold.
TEST_F(Transport, SkipByConvertsSecondsToPlayerUnitsAndHoldsAtTheEdges)
{
    // In frames, 5000 ms / 0.04 s is 125, so 1000 becomes 1125; at 29.97 the 149.85 frames are
    // rounded to 150. In media time 5000 ms is 100 units: 500'000'000 is unit 1000, and unit 1100
    // goes out as 550'000'000. The upper edge differs: the last frame is 2999, one below the
    // duration, while media time may reach the full 600'000'000. A skip that cannot move at all
    // gives S_FALSE.
    struct Case {
        const char* name;
        bool mediaTime;
        double frameSeconds;
        std::int64_t position; // as the framework reports it
        std::int64_t milliseconds;
        HRESULT result;
        std::int64_t sought; // -1: no seek
    };
    const Case cases[] = {
        {"5 s forward at 25", false, 0.04, 1000, 5000, S_OK, 1125},
        {"5 s back at 25", false, 0.04, 1000, -5000, S_OK, 875},
        {"1 s forward at 25", false, 0.04, 1000, 1000, S_OK, 1025},
        {"5 s at 29.97", false, 1001.0 / 30000.0, 1000, 5000, S_OK, 1150},
        {"back past the start", false, 0.04, 50, -5000, S_OK, 0},
        {"forward past the end", false, 0.04, 2950, 5000, S_OK, 2999},
        {"back at the start", false, 0.04, 0, -1000, S_FALSE, -1},
        {"forward at the last frame", false, 0.04, 2999, 1000, S_FALSE, -1},
        {"no rate", false, 0.0, 1000, 5000, E_FAIL, -1},
        {"media time forward", true, 0.0, 500'000'000, 5000, S_OK, 550'000'000},
        {"media time 1 s back", true, 0.0, 500'000'000, -1000, S_OK, 490'000'000},
        {"media time past the end", true, 0.0, 590'000'000, 5000, S_OK, 600'000'000},
        {"media time past the start", true, 0.0, 20'000'000, -5000, S_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        UseTimeFormat(s, c.mediaTime);
        // A frame length of 0 means that no rate is known. In frame time seconds then cannot be
        // converted and the skip fails, while the media time rows work without it.
        s.frameSeconds = c.frameSeconds;
        ASSERT_EQ(Open(), S_OK);
        s.position = c.position;
        EXPECT_EQ(player.SkipBy(c.milliseconds), c.result);
        // Searches by prefix instead of comparing the whole log, so calls that SkipBy makes before
        // seeking do not matter.
        const bool sought = std::find_if(s.log.begin(), s.log.end(), [](const std::string& line) {
                                return line.rfind("SetPositions", 0) == 0;
                            }) != s.log.end();
        EXPECT_EQ(sought, c.sought >= 0);
        if (c.sought >= 0) {
            EXPECT_EQ(s.log.back(), "SetPositions " + std::to_string(c.sought) + " 1 0 0");
        }
    }
    s = Script{};
    player.Close();
    // With no file loaded, a skip is a failure, unlike the S_FALSE for a skip held at an edge.
    EXPECT_EQ(player.SkipBy(5000), E_FAIL);
}

TEST_F(Transport, StepsMoveByTheFrameworksOwnUnitWithoutConversion)
{
    // The target is from plus or minus amount, in whatever unit the framework counts. A step of 1
    // in media time is therefore 100 ns, not the 50 ms unit that SetPosition uses. Nothing is
    // clamped: 0 - 1 is sent as -1, and 10 + (-3) as 7.
    struct Case {
        const char* name;
        bool mediaTime;
        bool forward;
        std::int64_t from;
        std::int64_t amount;
        std::int64_t to;
    };
    const Case cases[] = {
        {"one frame forward", false, true, 10, 1, 11},
        {"one frame back", false, false, 10, 1, 9},
        {"100 ns forward in media time", true, true, 123'450'000, 1, 123'450'001},
        {"back from the start asks for -1", false, false, 0, 1, -1},
        {"a negative amount steps the other way", false, true, 10, -3, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        UseTimeFormat(s, c.mediaTime);
        ASSERT_EQ(Open(), S_OK);
        s.position = c.from;
        // Steps read position and stop together and send the stop back with flag 0, hence the 3000
        // in the expected entry where SetPosition sends 0.
        s.stop = 3000;
        // The framework's answer is returned, whatever it is.
        s.results["SetPositions"] = c.to < 0 ? E_INVALIDARG : S_OK;
        const HRESULT r = c.forward ? player.StepForward(c.amount) : player.StepBackward(c.amount);
        EXPECT_EQ(r, c.to < 0 ? E_INVALIDARG : S_OK);
        EXPECT_THAT(s.log, ElementsAre("GetPositions", "SetPositions " + std::to_string(c.to) + " 1 3000 0"));
    }
}

// Faster and Slower read the current rate, then add or subtract when additive, and multiply or
// divide otherwise. A faulty sum raises an exception; a result that can be represented goes to
// SetRate, even one the framework will refuse.
TEST_F(Transport, RateArithmeticAndItsFloatingPointFaults)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // Zero divided by zero counts as InvalidOp, not ZeroDivide, which needs a non-zero rate over
    // 0.0 or -0.0. Overflow is a finite calculation that leaves the range of a double, as 1e10 *
    // 1e300 does.
    enum class Raises { Nothing, ZeroDivide, Overflow, InvalidOp };
    struct Case {
        const char* name;
        bool faster;
        bool additive;
        double rate;
        double amount;
        Raises raises;
        // This and result are compared only in rows that raise nothing; in the others they are
        // fillers.
        double asked; // the rate handed to SetRate
        HRESULT result;
    };
    const Case cases[] = {
        {"faster times 2", true, false, 1.0, 2.0, Raises::Nothing, 2.0, S_OK},
        {"slower by half", false, false, 2.0, 2.0, Raises::Nothing, 1.0, S_OK},
        {"faster plus 0.5", true, true, 1.0, 0.5, Raises::Nothing, 1.5, S_OK},
        {"slower minus 1 asks for 0 and is refused", false, true, 1.0, 1.0, Raises::Nothing, 0.0, E_INVALIDARG},
        {"slower by zero", false, false, 1.0, 0.0, Raises::ZeroDivide, 0, S_OK},
        {"slower by minus zero", false, false, 1.0, -0.0, Raises::ZeroDivide, 0, S_OK},
        {"zero by zero", false, false, 0.0, 0.0, Raises::InvalidOp, 0, S_OK},
        {"product beyond a double", true, false, 1e10, 1e300, Raises::Overflow, 0, S_OK},
        {"sum beyond a double", true, true, DBL_MAX, DBL_MAX, Raises::Overflow, 0, S_OK},
        {"quotient beyond a double", false, false, 1e300, 1e-300, Raises::Overflow, 0, S_OK},
        {"infinity times zero", true, false, inf, 0.0, Raises::InvalidOp, 0, S_OK},
        {"infinity minus infinity", false, true, inf, inf, Raises::InvalidOp, 0, S_OK},
        {"not a number", true, true, 1.0, nan, Raises::InvalidOp, 0, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        ASSERT_EQ(Open(), S_OK);
        s.rate = c.rate;
        auto call = [&] { return c.faster ? player.Faster(c.additive, c.amount) : player.Slower(c.additive, c.amount); };
        switch (c.raises) {
        case Raises::Nothing: {
            // For a rate of 0 the log still shows "SetRate 0", so the E_INVALIDARG comes from that
            // call and not from a check made before it.
            EXPECT_EQ(call(), c.result);
            // A stream writes 2.0 as "2" and 1.5 as "1.5", the form found in the log;
            // std::to_string would give "2.000000".
            std::ostringstream asked;
            asked << "SetRate " << c.asked;
            EXPECT_THAT(s.log, ElementsAre("GetRate", asked.str()));
            // Moves on to the next row, past the check after the switch, which expects a log
            // without SetRate.
            continue;
        }
        case Raises::ZeroDivide:
            EXPECT_THROW(call(), EZeroDivide);
            break;
        case Raises::Overflow:
            EXPECT_THROW(call(), EOverflow);
            break;
        case Raises::InvalidOp:
            EXPECT_THROW(call(), EInvalidOp);
            break;
        }
        // Raised before SetRate: the rate is untouched.
        EXPECT_THAT(s.log, ElementsAre("GetRate"));
    }
}

TEST(MathErrors, CarryTheirMessagesAndShareABase)
{
    const auto message = [](auto&& raise) -> std::string {
        try {
            raise();
        } catch (const EMathError& e) {
            // This binding compiles only while EMathError derives from std::runtime_error, and the
            // catch above works only while the three types derive from EMathError.
            const std::runtime_error& base = e;
            return base.what();
        }
        return "nothing raised";
    };
    EXPECT_EQ(message([] { throw EZeroDivide(); }), "Floating point division by zero");
    EXPECT_EQ(message([] { throw EOverflow(); }), "Floating point overflow");
    EXPECT_EQ(message([] { throw EInvalidOp(); }), "Invalid floating point operation");
}

TEST_F(Transport, AFailedRateReadRefusesWithoutSettingARate)
{
    ASSERT_EQ(Open(), S_OK);
    s.results["GetRate"] = VFW_E_WRONG_STATE;
    // The framework's own code is replaced: a failed GetRate gives E_FAIL, whereas the result of
    // SetRate is passed on as it is.
    EXPECT_EQ(player.Faster(false, 2), E_FAIL);
    EXPECT_EQ(player.Slower(true, 0.5), E_FAIL);
    EXPECT_THAT(s.log, ElementsAre("GetRate", "GetRate"));
}

using Events = PlayerFixture;

TEST_F(Events, GetEventHandsOutNarrowedParametersAndFreesTheFullOnes)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(player.SetNotifyWindow(Host(), 2024), S_OK);
    // Needs more than 32 bits. The narrowed p1 keeps the low half, 0x23456789, while
    // FreeEventParams must receive the whole value, since that is what the framework handed out.
    const LONG_PTR wide = static_cast<LONG_PTR>(0x1'2345'6789LL);
    s.events.push_back({EC_ERRORABORT, wide, -5});
    // Differs from the S_OK of the fetch, so the test can tell which of the two results GetEvent
    // returns.
    s.results["FreeEventParams"] = S_FALSE;
    s.log.clear();

    std::int32_t code = 0, p1 = 0, p2 = 0;
    EXPECT_EQ(player.GetEvent(code, p1, p2, 0), S_FALSE); // FreeEventParams' result
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(p1, 0x2345'6789);
    EXPECT_EQ(p2, -5);
    // The 3 is EC_ERRORABORT, and the 0 after GetEvent is the timeout the caller passed.
    EXPECT_THAT(s.log, ElementsAre("GetEvent 0", "FreeEventParams 3 " + std::to_string(wide) + " -5"));
}

TEST_F(Events, AFailedFetchIsEFailAndFreesNothing)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(player.SetNotifyWindow(Host(), 2024), S_OK);
    s.log.clear();
    std::int32_t code = 0, p1 = 0, p2 = 0;
    EXPECT_EQ(player.GetEvent(code, p1, p2, 0), E_FAIL); // empty queue
    // An explicit timeout code also comes out as E_FAIL, so a caller cannot tell it from an empty
    // queue. The 250 in the log shows that the wait time is passed on.
    s.results["GetEvent"] = VFW_E_TIMEOUT;
    EXPECT_EQ(player.GetEvent(code, p1, p2, 250), E_FAIL);
    EXPECT_THAT(s.log, ElementsAre("GetEvent 0", "GetEvent 250"));
}

// Volume and balance behave alike; run the same story for each.
struct AudioProperty {
    const char* name;
    // Serves both as the key for scripting a refusal and as the prefix to look for in the log.
    const char* call;
    std::int32_t (TVantuPlayer::*read)() const;
    void (TVantuPlayer::*write)(std::int32_t);
};

TEST_F(PlayerFixture, VolumeAndBalanceKeepTheLastValueTheFrameworkAccepted)
{
    const AudioProperty props[] = {
        {"Volume", "put_Volume", &TVantuPlayer::Volume, &TVantuPlayer::setVolume},
        {"Balance", "put_Balance", &TVantuPlayer::Balance, &TVantuPlayer::setBalance},
    };
    for (const auto& prop : props) {
        SCOPED_TRACE(prop.name);
        auto read = [&] { return (player.*prop.read)(); };
        auto write = [&](std::int32_t v) { (player.*prop.write)(v); };
        // The second round starts without a graph again. Its property still reads 0, because the
        // first round wrote only the other one.
        player.Close();

        write(-100); // nothing loaded
        // A write with no graph is refused and not remembered: the value stays 0 and is not kept
        // for the next file.
        EXPECT_EQ(player.LastResult(), E_FAIL);
        EXPECT_EQ(read(), 0);

        ASSERT_EQ(Open(), S_OK);
        write(-500);
        EXPECT_EQ(player.LastResult(), S_OK);
        EXPECT_EQ(read(), -500);

        s.results[prop.call] = E_INVALIDARG; // e.g. 1 for the volume
        // A refused write changes LastResult but not the stored value, which stays at -500.
        write(1);
        EXPECT_EQ(player.LastResult(), E_INVALIDARG);
        EXPECT_EQ(read(), -500);
        s.results.clear();

        // A new file plays at the framework's default: nothing is re-applied,
        // the property still reads the value accepted for the last graph.
        s.log.clear();
        ASSERT_EQ(player.OpenFile(u"next.mp4"), S_OK);
        EXPECT_THAT(s.log, ::testing::Not(::testing::Contains(::testing::StartsWith(prop.call))));
        EXPECT_EQ(read(), -500);
        EXPECT_EQ(player.LastResult(), E_INVALIDARG); // opening does not touch it
        EXPECT_THAT(s.log, ::testing::Contains(std::string("RenderFile [next.mp4] nolist")));
    }
}

// The window asks again when the graph says the duration changed; the new
// figure is in player units, and a failed read keeps the old one.
TEST_F(Transport, UpdateDurationReadsAgainInPlayerUnits)
{
    const struct {
        const char* name;
        bool mediaTime;
        std::int64_t framework;
        HRESULT result;
        std::int64_t duration;
    } cases[] = {
        {"frames", false, 4500, S_OK, 4500},
        {"100 ns units to 50 ms units", true, 603'100'000, S_OK, 1206},
        {"a failed read keeps the old value", true, 603'100'000, E_FAIL, 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        UseTimeFormat(s, c.mediaTime);
        // Replaces the duration set by UseTimeFormat, so that Open stores 1'200'000'000 / 500'000
        // = 2400 units, the value the failed read has to keep.
        s.duration = c.mediaTime ? 1'200'000'000 : 3000;
        ASSERT_EQ(Open(), S_OK);
        // Changed only after Open, so the player can learn of it through UpdateDuration alone.
        // 603'100'000 / 500'000 is 1206.2, cut to 1206.
        s.duration = c.framework;
        s.results["GetDuration"] = c.result;
        EXPECT_EQ(player.UpdateDuration(), c.result);
        EXPECT_EQ(player.Duration(), c.duration);
    }
    player.Close();
    EXPECT_EQ(player.UpdateDuration(), E_FAIL);
}
