// Building and releasing the graph, the time format, the host window and
// what every operation does when an interface is missing.
#include "PlayerFixture.h"

#include "Strings.h"

#include <optional>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// What closing a loaded graph logs, in order: the grabber goes first, and the video window is
// hidden and detached from its owner before the graph is released. There is no "Stop" in it, so a
// test using this list also checks that none is sent.
const std::vector<std::string> kCloseOfLoadedGraph = {"grabber released", "put_Visible 0", "put_Owner 0",
                                                      "graph released"};

// Takes the first list by value, so the shared constant can be passed in and stays unchanged.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

using LoadGraph = PlayerFixture;

// Compares the complete log, so an additional, missing or reordered call fails the test. The
// grabber has to be in the graph and configured before RenderFile, because rendering is what
// connects the filters.
TEST_F(LoadGraph, PutsTheGrabberInBeforeRenderingAndAttachesVideoInFrameTime)
{
    ASSERT_EQ(player.OpenFile(u" clip.mp4 "), S_OK);
    // The style entry is the script's default 0x00C00000 with 0x40000000 (child) and 0x04000000
    // (clip siblings) added, which gives 0x44C00000.
    EXPECT_THAT(s.log, ElementsAre("create graph", "create grabber", "AddFilter filter GRABBER",
                                   "SetMediaType Video RGB24 VideoInfo rest-zero", "SetBufferSamples 1",
                                   "SetOneShot 0",
                                   // the name as given, blanks and all
                                   "RenderFile [ clip.mp4 ] nolist", "IsFormatSupported frame",
                                   "SetTimeFormat frame", "GetDuration", "get_WindowStyle",
                                   "put_Owner " + std::to_string(Host()),
                                   // the video window's own style, made a clipped child
                                   "put_WindowStyle 44c00000", "put_FullScreenMode 0"));
    EXPECT_EQ(player.Duration(), 3000);
    EXPECT_FALSE(player.MediaTimeMode());
    EXPECT_EQ(HostText(), "loaded");
    EXPECT_EQ(player.FileName(), u" clip.mp4 ");
}

// The log is the usual one minus SetMediaType, SetBufferSamples and SetOneShot, the calls that
// need ISampleGrabber. The missing interface does not turn into a failed load.
TEST_F(LoadGraph, GrabberWithoutItsInterfaceIsNotConfiguredAndTheFileStillOpens)
{
    s.lacks = Lacks::GrabberInterface;
    ASSERT_EQ(player.OpenFile(u"clip.mp4"), S_OK);
    EXPECT_THAT(s.log, ElementsAre("create graph", "create grabber", "AddFilter filter GRABBER",
                                   "RenderFile [clip.mp4] nolist", "IsFormatSupported frame",
                                   "SetTimeFormat frame", "GetDuration", "get_WindowStyle",
                                   "put_Owner " + std::to_string(Host()), "put_WindowStyle 44c00000",
                                   "put_FullScreenMode 0"));
}

// A zero handle is refused while nothing is loaded. After a load it is accepted and passed on as
// 0, since this player has no recorded host to fall back on.
TEST_F(LoadGraph, WithoutAHostTheVideoWindowGetsNoOwner)
{
    TVantuPlayer lonely;
    EXPECT_EQ(lonely.SetOwnerWindow(0), E_FAIL); // records nothing
    ASSERT_EQ(lonely.OpenFile(u"clip.mp4"), S_OK);
    EXPECT_THAT(s.log, ::testing::Not(::testing::Contains(::testing::StartsWith("put_Owner"))));
    s.log.clear();
    EXPECT_EQ(lonely.SetOwnerWindow(0), S_OK);
    EXPECT_THAT(s.log, ElementsAre("put_Owner 0"));
    EXPECT_EQ(HostText(), "host"); // the fixture's host was never named to this player
}

// One row: what the graph answers, then what the player should show. frameworkDuration is the raw
// GetDuration value in the chosen format, duration the player's converted figure.
struct TimeFormatCase {
    const char* name;
    HRESULT frame; // what IsFormatSupported answers for each format
    HRESULT mediaTime;
    Lacks lacks;
    HRESULT durationRead;
    std::int64_t frameworkDuration;
    std::int64_t duration;
    bool mediaTimeMode;
    const char* hostText;
};

// Frame time takes the duration unchanged; the media time rows fit a division by 500'000, which is
// 50 ms in 100 ns units. 600'499'999 gives 1200.99 and so 1200, where rounding would give 1201;
// -750'000 gives -1.5 and so -1, where rounding down would give -2.
TEST_F(LoadGraph, ChoosesTheTimeFormatAndConvertsTheDuration)
{
    const TimeFormatCase cases[] = {
        {"frame time", S_OK, S_OK, Lacks::Nothing, S_OK, 3000, 3000, false, "loaded"},
        // S_FALSE is a success code but means "not supported"
        {"media time", S_FALSE, S_OK, Lacks::Nothing, S_OK, 600'499'999, 1200, true, "not loaded"},
        {"media time truncates towards zero", S_FALSE, S_OK, Lacks::Nothing, S_OK, -750'000, -1, true,
         "not loaded"},
        // Nothing of the previous file (media time, 1200) carries over.
        {"neither format", S_FALSE, S_FALSE, Lacks::Nothing, S_OK, 55, 0, false, "not loaded"},
        {"no seeking interface", S_OK, S_OK, Lacks::Seeking, S_OK, 55, 0, false, "not loaded"},
        {"duration not known, frame time", S_OK, S_OK, Lacks::Nothing, E_FAIL, 55, 0, false, "loaded"},
        {"duration not known, media time", S_FALSE, S_OK, Lacks::Nothing, E_FAIL, 55, 0, true, "not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, because the fakes of the previous round still refer to this object
        // and log their release into it at the next open.
        s = Script{};
        s.frameSupported = S_FALSE;
        s.duration = 600'000'000;
        // Leaves media time and a duration of 1200 behind (600'000'000 / 500'000), so a value that
        // the second load fails to reset shows up in the checks below.
        ASSERT_EQ(Open(), S_OK); // a 60 s sound file first
        ASSERT_TRUE(player.MediaTimeMode());

        s.frameSupported = c.frame;
        s.mediaTimeSupported = c.mediaTime;
        s.lacks = c.lacks;
        s.duration = c.frameworkDuration;
        // Set after the first open, so the failure hits the second load. That load still returns
        // S_OK: an unknown duration becomes 0 and is no reason to refuse the file.
        s.results["GetDuration"] = c.durationRead;
        EXPECT_EQ(Open(), S_OK);
        EXPECT_EQ(player.Duration(), c.duration);
        EXPECT_EQ(player.MediaTimeMode(), c.mediaTimeMode);
        EXPECT_EQ(HostText(), c.hostText);
        // Media time refuses to place a video window; the others place it.
        EXPECT_EQ(player.SetVideoRect(RECT{0, 0, 10, 10}), c.mediaTimeMode ? E_FAIL : S_OK);
    }
}

// One row: how the load is made to fail and what it leaves behind. `expected` serves twice, as the
// scripted result of failingCall and as the code OpenFile must hand on unchanged.
struct FailedLoadCase {
    const char* name;
    std::u16string file;
    std::optional<CLSID> unregistered;
    const char* failingCall; // made to return `expected`
    HRESULT expected;
    std::vector<std::string> log; // after the previous graph was closed
};

TEST_F(LoadGraph, AFailedLoadStopsAtTheFirstFailureAndLeavesThePlayerEmpty)
{
    // A name of blanks fails before a graph is created, yet the previous file is closed all the
    // same. The rows up to SetMediaType end without put_Visible and put_Owner, as the video window
    // is not yet held at that point; when RenderFile fails it is, so that row ends with the full
    // closing list.
    const FailedLoadCase cases[] = {
        {"blank name", u" \t\r\n ", {}, nullptr, E_FAIL, {}},
        {"empty name", u"", {}, nullptr, E_FAIL, {}},
        {"no graph class", u"clip.mp4", CLSID_FilterGraph, nullptr, REGDB_E_CLASSNOTREG, {}},
        {"no grabber class", u"clip.mp4", CLSID_SampleGrabber, nullptr, REGDB_E_CLASSNOTREG,
         {"create graph", "graph released"}},
        {"AddFilter refused", u"clip.mp4", {}, "AddFilter", E_UNEXPECTED,
         {"create graph", "create grabber", "AddFilter filter GRABBER", "grabber released", "graph released"}},
        {"SetMediaType refused", u"clip.mp4", {}, "SetMediaType", E_INVALIDARG,
         {"create graph", "create grabber", "AddFilter filter GRABBER",
          "SetMediaType Video RGB24 VideoInfo rest-zero", "grabber released", "graph released"}},
        {"RenderFile refused", u"clip.mp4", {}, "RenderFile", VFW_E_CANNOT_RENDER,
         Joined({"create graph", "create grabber", "AddFilter filter GRABBER",
                 "SetMediaType Video RGB24 VideoInfo rest-zero", "SetBufferSamples 1", "SetOneShot 0",
                 "RenderFile [clip.mp4] nolist"},
                kCloseOfLoadedGraph)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        ASSERT_EQ(Open(), S_OK);
        // The old graph is playing, so an unwanted Stop during the reload would appear in the log.
        ASSERT_EQ(player.Play(), S_OK);
        s.log.clear();

        // Lives for one pass of the loop. The next pass starts with a successful open, so the
        // usual registration has to be back by then.
        std::optional<ScopedClassRegistration> gone;
        if (c.unregistered)
            gone.emplace(*c.unregistered, nullptr);
        if (c.failingCall)
            s.results[c.failingCall] = c.expected;

        EXPECT_EQ(player.OpenFile(c.file), c.expected);
        // The playing graph is released, never stopped; then the new load
        // runs up to its failure and whatever it made is released again.
        EXPECT_THAT(s.log, ElementsAreArray(Joined(kCloseOfLoadedGraph, c.log)));
        // Where no new graph was made, the weak pointer still refers to the previous one, so this
        // checks that graph's release too.
        EXPECT_EQ(s.GraphRefs(), 0);
        EXPECT_FALSE(player.Playing());
        EXPECT_EQ(player.Play(), E_FAIL);
        EXPECT_EQ(player.CaptureFrame("never.bmp"), E_FAIL);
        EXPECT_EQ(HostText(), "not loaded");
        // The duration is read after rendering, so none of these failures gets far enough to
        // replace it.
        EXPECT_EQ(player.Duration(), 3000); // the previous file's
        EXPECT_TRUE(player.FileName().empty());
    }
}

using Close = PlayerFixture;

// Play, the notify window and the volume are set first so that there is state to clear and the
// audio and events interfaces are in use. The reference counts then show what is dropped before
// the first logged release.
TEST_F(Close, ReleasesInItsFixedOrderAndShowsTheNotLoadedTextLast)
{
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(player.SetNotifyWindow(Host(), 2024), S_OK);
    ASSERT_EQ(player.Play(), S_OK);
    player.setVolume(-300);
    s.log.clear();

    // At each call: how many of the player's references to the graph are
    // left (control, video window, graph itself hold 3 once audio, events
    // and seeking are gone), and what the player and the host show.
    std::vector<std::string> seen;
    // Runs inside each logged call, so it sees the player half way through Close. The first entry
    // already has playing 0 and an empty file name, so both are cleared before the grabber is
    // released; the host text still reads "loaded" in the last one.
    s.onCall = [&](const std::string& call) {
        seen.push_back(call + " | refs " + std::to_string(s.GraphRefs()) + " playing " +
                       std::to_string(player.Playing()) + " file '" + Utf16ToUtf8(player.FileName()) +
                       "' host " + HostText());
    };
    player.Close();
    // The callback refers to the local `seen`, while the script outlives the test body, so it must
    // not stay installed.
    s.onCall = nullptr;

    EXPECT_THAT(seen, ElementsAre("grabber released | refs 3 playing 0 file '' host loaded",
                                  "put_Visible 0 | refs 3 playing 0 file '' host loaded",
                                  "put_Owner 0 | refs 3 playing 0 file '' host loaded",
                                  "graph released | refs 0 playing 0 file '' host loaded"));
    EXPECT_EQ(HostText(), "not loaded");
    // What survives a close.
    EXPECT_EQ(player.Duration(), 3000);
    EXPECT_EQ(player.Volume(), -300);
    EXPECT_EQ(player.strVideoLoaded(), "loaded");

    s.log.clear();
    player.Close(); // closing an empty player only shows the text again
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(HostText(), "not loaded");
}

// The player knows its host by handle, and after the delete that handle names no widget. Close
// still has to get through its last step, the host text, and leave no graph reference behind.
TEST_F(Close, CompletesWhenTheHostIsAlreadyGone)
{
    auto* doomed = new QWidget;
    TVantuPlayer p;
    p.SetOwnerWindow(HandleOf(doomed));
    ASSERT_EQ(p.OpenFile(u"clip.mp4"), S_OK);
    delete doomed;
    p.Close();
    EXPECT_EQ(s.GraphRefs(), 0);
}

// Failure and S_FALSE alike come back as the graph gave them. The expected list has no load
// entries, so the test relies on Open() leaving the log empty.
TEST_F(PlayerFixture, HostWindowCallsPassTheirArgumentsAndResults)
{
    ASSERT_EQ(Open(), S_OK);
    s.results["SetWindowPosition"] = E_INVALIDARG;
    s.results["SetNotifyWindow"] = S_FALSE;

    // The rectangle holds edges but the window call takes a size: 110 - 10 gives width 100, 220 -
    // 20 gives height 200.
    EXPECT_EQ(player.SetVideoRect(RECT{10, 20, 110, 220}), E_INVALIDARG);
    EXPECT_EQ(player.SetFullScreen(true), S_OK);
    EXPECT_EQ(player.SetFullScreen(false), S_OK);
    EXPECT_EQ(player.SetOwnerWindow(0), S_OK); // re-confirms the recorded host
    // A handle other than zero replaces the recorded host, so the zero that follows sends 777
    // again.
    EXPECT_EQ(player.SetOwnerWindow(777), S_OK);
    EXPECT_EQ(player.SetOwnerWindow(0), S_OK);
    EXPECT_EQ(player.SetNotifyWindow(Host(), 2024), S_FALSE);
    const std::string host = std::to_string(Host());
    EXPECT_THAT(s.log, ElementsAre("SetWindowPosition 10 20 100 200", "put_FullScreenMode -1",
                                   "put_FullScreenMode 0", "put_Owner " + host, "put_Owner 777", "put_Owner 777",
                                   "SetNotifyWindow " + host + " 2024 0"));
}

// Every operation that needs an interface, and the one it needs.
struct Operation {
    const char* name;
    Lacks needs;
    // Must return E_FAIL exactly when the needed interface is missing; both tests below depend on
    // that. Where the outcome is kept by the player, the call reads it from LastResult().
    std::function<HRESULT(TVantuPlayer&)> call;
};

// Built once and shared by both tests. The operations run in this order on one player, so an entry
// may find state left by those before it.
const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops = {
        {"Play", Lacks::Control, [](TVantuPlayer& p) { return p.Play(); }},
        {"SetOwnerWindow", Lacks::VideoWindow, [](TVantuPlayer& p) { return p.SetOwnerWindow(0); }},
        {"SetVideoRect", Lacks::VideoWindow, [](TVantuPlayer& p) { return p.SetVideoRect(RECT{0, 0, 8, 8}); }},
        {"SetFullScreen", Lacks::VideoWindow, [](TVantuPlayer& p) { return p.SetFullScreen(true); }},
        {"GetPosition", Lacks::Seeking,
         [](TVantuPlayer& p) {
             // A marker value: if it changes during a refusal, the lambda returns E_UNEXPECTED and
             // the check for E_FAIL fails.
             std::int64_t pos = -77;
             const HRESULT r = p.GetPosition(pos);
             // A refusal must not touch the caller's value.
             return r == E_FAIL && pos != -77 ? E_UNEXPECTED : r;
         }},
        {"SetPosition", Lacks::Seeking, [](TVantuPlayer& p) { return p.SetPosition(5); }},
        {"SeekTo", Lacks::Seeking,
         [](TVantuPlayer& p) {
             p.SeekTo(5);
             return p.LastResult();
         }},
        {"StepForward", Lacks::Seeking, [](TVantuPlayer& p) { return p.StepForward(1); }},
        {"StepBackward", Lacks::Seeking, [](TVantuPlayer& p) { return p.StepBackward(1); }},
        {"Faster", Lacks::Seeking, [](TVantuPlayer& p) { return p.Faster(false, 2); }},
        {"Slower", Lacks::Seeking, [](TVantuPlayer& p) { return p.Slower(false, 2); }},
        {"Volume", Lacks::Audio,
         [](TVantuPlayer& p) {
             p.setVolume(-100);
             return p.LastResult();
         }},
        {"Balance", Lacks::Audio,
         [](TVantuPlayer& p) {
             p.setBalance(100);
             return p.LastResult();
         }},
        {"GetEvent", Lacks::Events,
         [](TVantuPlayer& p) {
             // The events interface is queried for here, so GetEvent needs this call first. Its
             // own result is ignored, and the timeout of 0 asks for no waiting.
             p.SetNotifyWindow(1, 2024);
             std::int32_t code = 0, p1 = 0, p2 = 0;
             return p.GetEvent(code, p1, p2, 0);
         }},
        {"CaptureFrame", Lacks::GrabberInterface, [](TVantuPlayer& p) { return p.CaptureFrame("unused.bmp"); }},
    };
    return ops;
}

using MissingInterface = PlayerFixture;

// The empty log shows that no refusal reached a fake. Volume and Balance read 0 although the list
// tried -100 and 100, so a refused setting is not remembered.
TEST_F(MissingInterface, AnEmptyPlayerRefusesEveryOperation)
{
    for (const auto& op : Operations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(player), E_FAIL);
    }
    EXPECT_EQ(player.SetNotifyWindow(Host(), 2024), E_FAIL);
    player.Pause();
    player.Stop();
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(player.Volume(), 0);
    EXPECT_EQ(player.Balance(), 0);
}

TEST_F(MissingInterface, OnlyTheOperationsNeedingTheMissingInterfaceRefuse)
{
    for (Lacks lacks : {Lacks::Control, Lacks::VideoWindow, Lacks::Seeking, Lacks::Audio, Lacks::Events,
                        Lacks::GrabberInterface}) {
        // A scoped enum has no stream output, hence the cast; the number in a failure message is
        // the position in Lacks, with Control as 1.
        SCOPED_TRACE(static_cast<int>(lacks));
        s = Script{};
        s.lacks = lacks;
        // Enough events for GetEvent to succeed where it can, and a grabber
        // that answers with a code of its own.
        s.events.assign(2, ScriptedEvent{EC_COMPLETE, 0, 0});
        // With no sample to capture, CaptureFrame cannot succeed, so it needs a failure that
        // differs from E_FAIL to be told apart from a refusal.
        s.reportedSize = 0;
        s.results["GetCurrentBuffer size"] = VFW_E_WRONG_STATE;
        // A graph lacking any one of these interfaces still loads; the lack shows later, in the
        // operations.
        ASSERT_EQ(Open(), S_OK);

        for (const auto& op : Operations()) {
            SCOPED_TRACE(op.name);
            // The second branch asks for anything but E_FAIL rather than S_OK, because
            // CaptureFrame passes on VFW_E_WRONG_STATE.
            if (op.needs == lacks)
                EXPECT_EQ(op.call(player), E_FAIL);
            else
                EXPECT_NE(op.call(player), E_FAIL);
        }
        // A failed query passes its own code on.
        EXPECT_EQ(player.SetNotifyWindow(Host(), 2024), lacks == Lacks::Events ? E_NOINTERFACE : S_OK);
        // Pause and Stop are judged by the log instead of a result, so it is cleared of the
        // operations above first.
        if (lacks == Lacks::Control) {
            s.log.clear();
            player.Pause();
            player.Stop();
            EXPECT_TRUE(s.log.empty());
        }
    }
}
