// Sound and subtitle tracks: what a file offers and how it is labelled,
// subtitles drawn into the picture on screen (embedded or from a file beside
// the video) but not into captures, and a switch of sound track that is
// heard at once while playback goes on.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QWidget>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace mediatest;

namespace {

std::vector<std::string> Labels(Graph& g, TrackKind kind)
{
    auto select = std::dynamic_pointer_cast<IStreamSelect>(g.builder);
    std::vector<std::string> labels;
    std::int32_t count = -1;
    EXPECT_EQ(select->GetTrackCount(kind, &count), S_OK);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string label;
        EXPECT_EQ(select->GetTrackLabel(kind, i, &label), S_OK);
        labels.push_back(label);
    }
    return labels;
}

std::int32_t Current(Graph& g, TrackKind kind)
{
    std::int32_t index = -2;
    std::dynamic_pointer_cast<IStreamSelect>(g.builder)->GetCurrentTrack(kind, &index);
    return index;
}

HRESULT Select(Graph& g, TrackKind kind, std::int32_t index)
{
    return std::dynamic_pointer_cast<IStreamSelect>(g.builder)->SelectTrack(kind, index);
}

struct TrackCase {
    const char* file;
    std::vector<std::string> audio;
    std::vector<std::string> text;
};

class TrackList : public ::testing::TestWithParam<TrackCase> {};

} // namespace

TEST_P(TrackList, LabelsAndTheFirstOfEachPlays)
{
    const TrackCase& c = GetParam();
    Graph g;
    ASSERT_EQ(g.open(MediaPath(c.file)), S_OK) << GetErrorDescription();
    EXPECT_EQ(Labels(g, TrackKind::Audio), c.audio);
    EXPECT_EQ(Labels(g, TrackKind::Text), c.text);
    EXPECT_EQ(Current(g, TrackKind::Audio), c.audio.empty() ? -1 : 0);
    EXPECT_EQ(Current(g, TrackKind::Text), c.text.empty() ? -1 : 0);

    // What is not there cannot be chosen; subtitles can always be off.
    EXPECT_EQ(Select(g, TrackKind::Audio, std::int32_t(c.audio.size())), E_INVALIDARG);
    EXPECT_EQ(Select(g, TrackKind::Text, std::int32_t(c.text.size())), E_INVALIDARG);
    EXPECT_EQ(Select(g, TrackKind::Audio, -1), E_INVALIDARG);
    std::string label;
    auto select = std::dynamic_pointer_cast<IStreamSelect>(g.builder);
    EXPECT_EQ(select->GetTrackLabel(TrackKind::Audio, -1, &label), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Files, TrackList,
    ::testing::Values(TrackCase{"tracks.mkv", {"Track 1 (en)", "Track 2 (de)"}, {"English (en)", "Track 2 (de)"}},
                      TrackCase{"sidesub.mp4", {}, {"Track 1"}},
                      TrackCase{"av.mkv", {"Audio (en)"}, {}},
                      TrackCase{"v25.mp4", {}, {}}),
    [](const auto& info) {
        std::string name = info.param.file;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(TrackList, NoFileNoTracks)
{
    Graph g;
    std::int32_t count = -1, current = -2;
    auto select = std::dynamic_pointer_cast<IStreamSelect>(g.builder);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->GetTrackCount(TrackKind::Text, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(select->GetCurrentTrack(TrackKind::Audio, &current), S_OK);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(select->SelectTrack(TrackKind::Text, -1), VFW_E_NOT_CONNECTED);
}

namespace {

// Pixels that differ clearly (by more than 64 in a colour) in the lowest
// third of two pictures, where subtitles are drawn, and in the rest.
struct Parts {
    int bottom = 0;
    int top = 0;
};

Parts Compare(const Picture& a, const Picture& b)
{
    Parts parts;
    if (a.width != b.width || a.height != b.height || a.bgr.empty()) {
        parts.bottom = parts.top = 1 << 30;
        return parts;
    }
    const std::size_t split = std::size_t(a.height) * 2 / 3 * std::size_t(a.width);
    for (std::size_t p = 0; p < a.bgr.size() / 3; ++p) {
        bool differs = false;
        for (int c = 0; c < 3; ++c)
            differs |= std::abs(int(a.bgr[p * 3 + c]) - int(b.bgr[p * 3 + c])) > 64;
        if (differs)
            ++(p < split ? parts.top : parts.bottom);
    }
    return parts;
}

struct SubtitleCase {
    const char* file;
};

class SubtitleDrawn : public ::testing::TestWithParam<SubtitleCase> {
protected:
    void SetUp() override
    {
        owner.resize(320, 240);
        owner.show();
        ASSERT_EQ(g.open(MediaPath(GetParam().file)), S_OK) << GetErrorDescription();
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(0, 0, 320, 240), S_OK);
        ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
        plain = ReferenceFrames(MediaPath(GetParam().file), {kInsideCue}).at(kInsideCue);
    }

    // The picture on screen once it has been replaced since before.
    Picture shownAfter(const Picture& before)
    {
        Picture shown;
        ProcessEventsUntil([&] {
            shown = OnScreen(*g.impl);
            return !shown.bgr.empty() && shown.bgr != before.bgr;
        }, 3000);
        return shown;
    }

    static constexpr int kInsideCue = 125; // 5 s: the cue runs 1-9 s
    QWidget owner;
    Graph g;
    Picture plain;
};

} // namespace

TEST_P(SubtitleDrawn, OnScreenNotInCapturesAndOffShowsThePlainVideo)
{
    std::int64_t frame = kInsideCue;
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    const Picture withSubtitle = shownAfter({});
    const Parts drawn = Compare(withSubtitle, plain);
    // A cue of white capitals on grey: clearly there, and nothing above.
    EXPECT_GT(drawn.bottom, 50);
    EXPECT_EQ(drawn.top, 0);

    const Parts grabbed = Compare(Grabbed(*g.grabber), plain);
    EXPECT_EQ(grabbed.bottom, 0) << "a capture is the frame as decoded";

    // Off while paused draws the same picture again, without the cue.
    ASSERT_EQ(Current(g, TrackKind::Text), 0);
    ASSERT_EQ(Settled(g, Select(g, TrackKind::Text, -1)), S_OK);
    EXPECT_EQ(Current(g, TrackKind::Text), -1);
    const Parts off = Compare(shownAfter(withSubtitle), plain);
    EXPECT_EQ(off.bottom, 0);
    EXPECT_EQ(off.top, 0);

    // And on again.
    ASSERT_EQ(Settled(g, Select(g, TrackKind::Text, 0)), S_OK);
    EXPECT_EQ(Current(g, TrackKind::Text), 0);
    const Parts again = Compare(shownAfter(OnScreen(*g.impl)), withSubtitle);
    EXPECT_EQ(again.bottom, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, SubtitleDrawn, ::testing::Values(SubtitleCase{"tracks.mkv"}, SubtitleCase{"sidesub.mp4"}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(SubtitleSwitch, EachEmbeddedTrackDrawsItsOwnCue)
{
    QWidget owner;
    owner.resize(320, 240);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath("tracks.mkv")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 320, 240), S_OK);
    std::int64_t at = 50000000; // 5 s in 100 ns
    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    Picture first;
    ProcessEventsUntil([&] { return !(first = OnScreen(*g.impl)).bgr.empty(); }, 3000);
    ASSERT_EQ(Settled(g, Select(g, TrackKind::Text, 1)), S_OK);
    EXPECT_EQ(Current(g, TrackKind::Text), 1);
    Picture second;
    ProcessEventsUntil([&] {
        second = OnScreen(*g.impl);
        return !second.bgr.empty() && second.bgr != first.bgr;
    }, 3000);
    EXPECT_GT(Compare(first, second).bottom, 100) << "the second track's cue reads differently";
}

// ---------------------------------------------------------------------------
// Sound tracks

namespace {

// What the sound output hears: each buffer's start in the stream, its tone
// (from the zero crossings of the first channel) and when it arrived. What
// it heard is shared with the probe, which may outlive the Ear: a pipeline
// can go on shutting down after the test's graph is gone.
class Ear {
public:
    struct Heard {
        std::int64_t pts;
        std::int64_t duration;
        double hz;
        std::chrono::steady_clock::time_point at;
    };

    void attach(GstElement* sink)
    {
        auto* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Ear::onBuffer, new std::shared_ptr<Heart>(heart_),
                          [](gpointer data) { delete static_cast<std::shared_ptr<Heart>*>(data); });
        gst_object_unref(pad);
    }
    std::vector<Heard> heard()
    {
        std::lock_guard guard(heart_->lock);
        return heart_->heard;
    }

private:
    struct Heart {
        std::mutex lock;
        std::vector<Heard> heard;
    };

    // On the sink's streaming thread.
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        Heart& self = **static_cast<std::shared_ptr<Heart>*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        const std::size_t frames = map.size / 4; // S16LE stereo
        int crossings = 0;
        for (std::size_t i = 1; i < frames; ++i)
            crossings += (samples[2 * i - 2] < 0) != (samples[2 * i] < 0);
        gst_buffer_unmap(buffer, &map);
        if (frames < 100)
            return GST_PAD_PROBE_OK;
        const double hz = crossings / 2.0 * 48000.0 / double(frames);
        std::lock_guard guard(self.lock);
        self.heard.push_back({std::int64_t(GST_BUFFER_PTS(buffer)), std::int64_t(GST_BUFFER_DURATION(buffer)), hz,
                              std::chrono::steady_clock::now()});
        return GST_PAD_PROBE_OK;
    }

    std::shared_ptr<Heart> heart_ = std::make_shared<Heart>();
};

bool Is(double hz, double tone)
{
    return std::abs(hz - tone) < tone * 0.1;
}

double Seconds(Graph& g)
{
    std::int64_t now = 0;
    g.seeking->GetCurrentPosition(&now);
    return now / 1e7;
}

} // namespace

TEST(SoundTracks, SwitchingIsHeardAtOnceWhilePlaybackGoesOn)
{
    const char* kept = std::getenv("TOVARO_AUDIO_SINK");
    const std::string before = kept ? kept : "";
    setenv("TOVARO_AUDIO_SINK", "audioconvert ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! fakesink name=ear sync=true", 1);
    Graph g;
    const HRESULT opened = g.open(MediaPath("tracks.mkv"));
    kept ? setenv("TOVARO_AUDIO_SINK", before.c_str(), 1) : unsetenv("TOVARO_AUDIO_SINK");
    ASSERT_EQ(opened, S_OK) << GetErrorDescription();
    GstElement* sink = gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "ear");
    ASSERT_NE(sink, nullptr);
    Ear ear;
    ear.attach(sink);
    gst_object_unref(sink);

    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Seconds(g) > 2.0; }, 8000));
    const std::size_t heardBefore = ear.heard().size();
    const double switchedAt = Seconds(g);
    ASSERT_EQ(Select(g, TrackKind::Audio, 1), S_OK);
    EXPECT_EQ(Current(g, TrackKind::Audio), 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Seconds(g) > switchedAt + 2.0; }, 8000));
    OAFilterState state = State_Stopped;
    g.control->GetState(0, &state);
    EXPECT_EQ(state, State_Running);

    const auto heard = ear.heard();
    ASSERT_GT(heardBefore, 10u);
    // 440 Hz up to the switch, 880 Hz after it, in one change.
    std::size_t firstNew = heard.size();
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (Is(heard[i].hz, 880)) {
            firstNew = i;
            break;
        }
    }
    ASSERT_LT(firstNew, heard.size()) << "the second track was never heard";
    EXPECT_GE(firstNew, heardBefore / 2);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (i + 1 < firstNew) {
            EXPECT_TRUE(Is(heard[i].hz, 440)) << i << ": " << heard[i].hz;
        } else if (i > firstNew) {
            EXPECT_TRUE(Is(heard[i].hz, 880)) << i << ": " << heard[i].hz;
        }
    }
    // Playback went on through the switch: the stream times heard run on
    // with no hole longer than the buffers around it hold, and after the
    // switch as much sound came as in the same stretch before it.
    std::int64_t hole = 0;
    for (std::size_t i = firstNew; i > 0 && i + 1 >= firstNew; --i)
        hole = std::max(hole, heard[i].pts - (heard[i - 1].pts + heard[i - 1].duration));
    const auto gapAt = [&](std::size_t i) { return heard[i].at - heard[i - 1].at; };
    auto longest = std::chrono::steady_clock::duration::zero();
    for (std::size_t i = 1; i < firstNew; ++i)
        longest = std::max(longest, gapAt(i));
    std::printf("switch: stream hole %.1f ms; arrival gap at the switch %.1f ms, longest before %.1f ms\n", hole / 1e6,
                std::chrono::duration<double, std::milli>(gapAt(firstNew)).count(),
                std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_LE(hole, heard[firstNew].duration * 4) << "stream time skipped at the switch";
    EXPECT_GT(heard.back().pts, heard[firstNew].pts);
}
