// A file with two video streams: only the one shown is decoded, and the
// other is shown in its place on the same frame.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QWidget>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mediatest;

namespace {

// Mean difference per byte between our frame and ffmpeg's of the same
// stream; the two streams' pictures differ by far more.
constexpr double kSameFrame = 6.0;

// The video decoders in the pipeline, however deep.
int VideoDecoders(GstElement* pipeline)
{
    int count = 0;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER |
                                                                     GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO))
            ++count;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return count;
}

IStreamSelect& Select(Graph& g)
{
    return *std::dynamic_pointer_cast<IStreamSelect>(g.builder);
}

std::vector<std::string> Labels(Graph& g)
{
    std::vector<std::string> labels;
    std::int32_t count = -1;
    EXPECT_EQ(Select(g).GetTrackCount(TrackKind::Video, &count), S_OK);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string label;
        EXPECT_EQ(Select(g).GetTrackLabel(TrackKind::Video, i, &label), S_OK);
        labels.push_back(label);
    }
    return labels;
}

std::int32_t Current(Graph& g)
{
    std::int32_t index = -2;
    Select(g).GetCurrentTrack(TrackKind::Video, &index);
    return index;
}

class TwoViews : public ::testing::Test {
protected:
    static constexpr int kWidth = 320, kHeight = 180;

    void SetUp() override
    {
        owner.resize(kWidth, kHeight);
        owner.show();
        ASSERT_EQ(g.open(MediaPath("twoviews.mkv")), S_OK) << GetErrorDescription();
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(0, 0, kWidth, kHeight), S_OK);
        ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
    }

    // The picture on screen becomes frame n of stream (and stays closer to
    // it than to the other stream's frame n and to its neighbours).
    void expectShown(int stream, int n)
    {
        SCOPED_TRACE(testing::Message() << "stream " << stream << ", frame " << n);
        const std::vector<int> frames{n - 1, n, n + 1};
        const auto mine = ReferenceFrames(MediaPath("twoviews.mkv"), frames, 0, 0, stream);
        const auto other = ReferenceFrames(MediaPath("twoviews.mkv"), {n}, 0, 0, 1 - stream);
        ASSERT_EQ(mine.size(), 3u);
        ASSERT_EQ(other.size(), 1u);
        Picture shown;
        const auto matches = [&] {
            shown = OnScreen(*g.impl);
            return Difference(shown, mine.at(n)) < kSameFrame && ClosestFrame(shown, mine) == n;
        };
        // The window paints the new picture a moment after it arrived.
        ProcessEventsUntil(matches, 5000);
        EXPECT_LT(Difference(shown, mine.at(n)), kSameFrame);
        EXPECT_EQ(ClosestFrame(shown, mine), n);
        EXPECT_GT(Difference(shown, other.at(n)), 4 * kSameFrame);
        EXPECT_EQ(Position(g), n);
    }

    QWidget owner;
    Graph g;
};

} // namespace

TEST_F(TwoViews, OnlyTheShownStreamIsDecoded)
{
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Track 1 (und)", "Second view (und)"}));
    EXPECT_EQ(Current(g), 0);
    EXPECT_EQ(VideoDecoders(g.impl->pipeline()), 1);
    // Playing does not plug in another.
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > 20; }, 8000));
    EXPECT_EQ(VideoDecoders(g.impl->pipeline()), 1);
}

TEST_F(TwoViews, SwitchingShowsTheOtherStreamOnTheSameFrame)
{
    ASSERT_EQ(SeekTo(g, 37), S_OK); // between key frames (every 25)
    expectShown(0, 37);
    ASSERT_EQ(Settled(g, Select(g).SelectTrack(TrackKind::Video, 1)), S_OK);
    EXPECT_EQ(Current(g), 1);
    expectShown(1, 37);
    EXPECT_EQ(VideoDecoders(g.impl->pipeline()), 1);
    // The labels stay in the file's order whichever is decoded (ffmpeg
    // tags each stream undetermined, "und").
    EXPECT_EQ(Labels(g), (std::vector<std::string>{"Track 1 (und)", "Second view (und)"}));
    // Steps and seeks go on in the stream now shown.
    ASSERT_EQ(SeekTo(g, 62), S_OK);
    expectShown(1, 62);
    ASSERT_EQ(Settled(g, Select(g).SelectTrack(TrackKind::Video, 0)), S_OK);
    expectShown(0, 62);
    // The same stream again, and one the file lacks, change nothing.
    EXPECT_EQ(Select(g).SelectTrack(TrackKind::Video, 0), S_OK);
    EXPECT_EQ(Select(g).SelectTrack(TrackKind::Video, 2), E_INVALIDARG);
    EXPECT_EQ(Select(g).SelectTrack(TrackKind::Video, -1), E_INVALIDARG);
    EXPECT_EQ(Current(g), 0);
}

TEST_F(TwoViews, SwitchingWhilePlayingGoesOnPlaying)
{
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > 10; }, 8000));
    const std::int64_t before = Position(g);
    ASSERT_EQ(Settled(g, Select(g).SelectTrack(TrackKind::Video, 1)), S_OK);
    EXPECT_GE(Position(g), before);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position(g) > before + 10; }, 8000));
    OAFilterState state = State_Stopped;
    g.control->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(Current(g), 1);
    EXPECT_EQ(VideoDecoders(g.impl->pipeline()), 1);
}
