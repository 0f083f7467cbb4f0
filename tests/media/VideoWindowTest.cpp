// The video window: embedded in its owner at the given place, shown and
// hidden, full screen on the owner's screen and back by Esc or a
// double-click, and the picture upright and scaled to the size it is shown
// at, still or not.
#include "Dav1dDecoder.h"
#include "MediaClasses.h"
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

using namespace mediatest;

namespace {

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.resize(640, 480);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK);
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(10, 20, 400, 240), S_OK);
        video = g.impl->videoWidget();
        ASSERT_NE(video, nullptr);
    }

    QWidget owner;
    Graph g;
    QWidget* video = nullptr;
};

} // namespace

TEST_F(VideoWindow, EmbeddedAtItsPlaceAndShownOnRequest)
{
    EXPECT_EQ(video->parentWidget(), &owner);
    EXPECT_EQ(video->geometry(), QRect(10, 20, 400, 240));
    EXPECT_TRUE(video->isVisible());
    OAHWND handle = 0;
    g.window->get_Owner(&handle);
    EXPECT_EQ(handle, HandleOf(&owner));
    std::int32_t l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(g.window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(QRect(l, t, w, h), QRect(10, 20, 400, 240));

    std::int32_t visible = 0;
    ASSERT_EQ(g.window->put_Visible(OAFALSE), S_OK);
    EXPECT_FALSE(video->isVisible());
    g.window->get_Visible(&visible);
    EXPECT_EQ(visible, OAFALSE);
    ASSERT_EQ(g.window->put_Visible(OATRUE), S_OK);
    EXPECT_TRUE(video->isVisible());

    std::int32_t style = 0;
    ASSERT_EQ(g.window->get_WindowStyle(&style), S_OK);
    ASSERT_EQ(g.window->put_WindowStyle(style | WS_CHILD | WS_CLIPSIBLINGS), S_OK);
    std::int32_t kept = 0;
    g.window->get_WindowStyle(&kept);
    EXPECT_EQ(kept, style | WS_CHILD | WS_CLIPSIBLINGS);

    EXPECT_EQ(g.window->put_Owner(12345), E_INVALIDARG); // no such window
    EXPECT_EQ(video->parentWidget(), &owner);
    ASSERT_EQ(g.window->put_Owner(0), S_OK);
    EXPECT_NE(video->parentWidget(), &owner);
    EXPECT_FALSE(video->isVisible());
}

TEST_F(VideoWindow, SoundOnlyShowsNoWindow)
{
    ASSERT_EQ(g.open(MediaPath("tone.wav")), S_OK);
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    EXPECT_FALSE(video->isVisible());
    EXPECT_TRUE(FAILED(g.window->put_FullScreenMode(OATRUE)));
    EXPECT_EQ(g.window->put_FullScreenMode(OAFALSE), S_OK);
}

TEST_F(VideoWindow, FullScreenOnTheOwnersScreenAndBack)
{
    const QRect screen = owner.screen()->geometry();
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Esc" : "double-click");
        ASSERT_EQ(g.window->put_FullScreenMode(OATRUE), S_OK);
        std::int32_t mode = 0;
        g.window->get_FullScreenMode(&mode);
        EXPECT_EQ(mode, OATRUE);
        EXPECT_TRUE(video->isWindow());
        EXPECT_TRUE(video->isVisible());
        EXPECT_EQ(video->geometry(), screen);

        if (way == 0)
            QTest::keyClick(video, Qt::Key_Escape);
        else
            QTest::mouseDClick(video, Qt::LeftButton);
        g.window->get_FullScreenMode(&mode);
        EXPECT_EQ(mode, OAFALSE);
        EXPECT_EQ(video->parentWidget(), &owner);
        EXPECT_EQ(video->geometry(), QRect(10, 20, 400, 240));
        EXPECT_TRUE(video->isVisible());
    }
    // Leaving by the interface works the same.
    ASSERT_EQ(g.window->put_FullScreenMode(OATRUE), S_OK);
    ASSERT_EQ(g.window->put_FullScreenMode(OAFALSE), S_OK);
    EXPECT_EQ(video->parentWidget(), &owner);
    EXPECT_EQ(video->geometry(), QRect(10, 20, 400, 240));
}

// The pipeline scales to the picture's size on screen (aspect kept, bars
// around it) and the widget paints that frame as it is.
TEST_F(VideoWindow, PictureScaledToTheShownSize)
{
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    const auto full = ReferenceFrames(MediaPath("v25.webm"), {99, 100, 101});
    const auto small = ReferenceFrames(MediaPath("v25.webm"), {100, 101, 102}, 160, 120);

    std::int64_t frame = 100;
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    // 400 x 240 holds a 4:3 picture of 320 x 240, centred.
    Picture shown;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        shown = OnScreen(*g.impl);
        return shown.width == 320 && ClosestFrame(shown, full) == 100;
    }, 3000)) << shown.width << "x" << shown.height;
    EXPECT_LT(Difference(shown, full.at(100)), 6.0);

    const QImage painted = video->grab().toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(painted.size(), QSize(400, 240));
    EXPECT_EQ(painted.pixelColor(10, 120), QColor(Qt::black));
    EXPECT_EQ(painted.pixelColor(390, 120), QColor(Qt::black));
    Picture area{320, 240, {}};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const QColor c = painted.pixelColor(40 + x, y);
            area.bgr.insert(area.bgr.end(), {std::uint8_t(c.blue()), std::uint8_t(c.green()), std::uint8_t(c.red())});
        }
    EXPECT_LT(Difference(area, shown), 1.0);

    // A smaller place: the next frame comes at the new size.
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 160, 120), S_OK);
    ++frame;
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        shown = OnScreen(*g.impl);
        return shown.width == 160;
    }, 3000)) << shown.width << "x" << shown.height;
    EXPECT_EQ(shown.height, 120);
    EXPECT_EQ(ClosestFrame(shown, small), 101);
}

// The shown size changing again and again while frames flow, as full
// screen on and off at once does: every frame on its way at the size before
// still passes, and playback goes on.
TEST_F(VideoWindow, ResizedOverAndOverWhilePlaying)
{
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    const QSize sizes[] = {{400, 240}, {640, 480}, {160, 120}, {320, 200}};
    for (int i = 0; i < 40; ++i) {
        const QSize size = sizes[i % 4];
        ASSERT_EQ(g.window->SetWindowPosition(0, 0, size.width(), size.height()), S_OK);
        ProcessEvents(i % 3 == 0 ? 25 : 2);
    }
    ProcessEvents(300);
    std::int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (g.events->GetEvent(&code, &p1, &p2, 0) == S_OK)
        EXPECT_NE(code, EC_ERRORABORT) << g.impl->lastError();
    std::int64_t before = -1, after = -1;
    g.seeking->GetCurrentPosition(&before);
    ProcessEvents(400);
    g.seeking->GetCurrentPosition(&after);
    EXPECT_GT(after, before);
}

namespace {

// A picture blown up to width x height by repeating pixels, as the window
// paints a frame smaller than the place it fills.
Picture BlownUp(const Picture& p, int width, int height)
{
    Picture big{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&big.bgr[(std::size_t(y) * width + x) * 3],
                        &p.bgr[(std::size_t(y) * p.height / height * p.width + std::size_t(x) * p.width / width) * 3],
                        3);
    return big;
}

QSize SizeOf(const Picture& p)
{
    return {p.width, p.height};
}

} // namespace

// A file that asks to be turned is shown upright, in the shape it has
// upright; a still picture is drawn again at the size it is shown at
// whenever that grows, without running, rather than blown up from the small
// frame; and when playback goes on, the small frame does not come back.
TEST_F(VideoWindow, StillPictureUprightAtTheShownSize)
{
    struct Case {
        const char* file;
        bool tall;       // taller than wide once upright
        bool fullScreen; // grows to the screen rather than to a larger place
    };
    for (const Case& c : {Case{"v25.webm", false, false}, Case{"rot90.mp4", true, true}}) {
        SCOPED_TRACE(c.file);
        const std::string file = MediaPath(c.file);
        ASSERT_EQ(g.open(file), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(10, 20, 200, 150), S_OK);
        ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
        media::VideoWidget* widget = g.impl->videoWidget();
        const QSize small = widget->targetSize();
        EXPECT_EQ(small.height() > small.width(), c.tall) << small.width() << "x" << small.height();
        const auto nearby = ReferenceFrames(file, {29, 30, 31}, small.width(), small.height());
        ASSERT_EQ(nearby.size(), 3u);

        std::int64_t frame = 30;
        ASSERT_EQ(Settled(g, g.seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
        Picture shown;
        ASSERT_TRUE(ProcessEventsUntil([&] {
            shown = OnScreen(*g.impl);
            return SizeOf(shown) == small && ClosestFrame(shown, nearby) == 30;
        }, 3000)) << shown.width << "x" << shown.height;
        // Small pictures scaled by different means differ most in the test
        // pattern's noise; one turned the wrong way is off by about 100.
        EXPECT_LT(Difference(shown, nearby.at(30)), 16.0);

        if (c.fullScreen)
            ASSERT_EQ(g.window->put_FullScreenMode(OATRUE), S_OK);
        else
            ASSERT_EQ(g.window->SetWindowPosition(0, 0, 640, 480), S_OK);
        const QSize large = widget->targetSize();
        ASSERT_GT(large.width(), 2 * small.width());
        const auto reference = ReferenceFrames(file, {30}, large.width(), large.height());
        ASSERT_EQ(reference.count(30), 1u);
        Picture redrawn;
        EXPECT_TRUE(ProcessEventsUntil([&] {
            redrawn = OnScreen(*g.impl);
            return SizeOf(redrawn) == large;
        }, 3000)) << redrawn.width << "x" << redrawn.height;
        const double blownUp = Difference(BlownUp(shown, large.width(), large.height()), reference.at(30));
        EXPECT_LT(Difference(redrawn, reference.at(30)), std::min(blownUp, 8.0)) << "blown up: " << blownUp;

        // Going on from there, the frame the sink held at the small size is
        // not shown over the redrawn one.
        const std::uint64_t before = g.impl->videoStats().rendered;
        ASSERT_EQ(g.control->Run(), S_OK);
        int older = 0;
        EXPECT_TRUE(ProcessEventsUntil([&] {
            older += SizeOf(OnScreen(*g.impl)) != large;
            return g.impl->videoStats().rendered >= before + 3;
        }, 3000));
        EXPECT_EQ(older, 0);
        ASSERT_EQ(g.control->Pause(), S_OK);
        g.window->put_FullScreenMode(OAFALSE);
    }
}

// The owner may be destroyed while the video is inside it (Qt deletes the
// video window with it); the graph goes on and can be given a new owner.
TEST_F(VideoWindow, OwnerDestroyedFirst)
{
    auto* doomed = new QWidget;
    doomed->resize(320, 240);
    doomed->show();
    ASSERT_EQ(g.window->put_Owner(HandleOf(doomed)), S_OK);
    ASSERT_EQ(g.impl->videoWidget()->parentWidget(), doomed);
    delete doomed;
    ASSERT_EQ(g.impl->videoWidget(), nullptr);

    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 320, 240), S_OK);
    QWidget* again = g.impl->videoWidget();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parentWidget(), &owner);
    EXPECT_TRUE(again->isVisible());
    std::int64_t position = 10;
    g.seeking->SetTimeFormat(TIME_FORMAT_FRAME);
    ASSERT_EQ(Settled(g, g.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0)), S_OK);
    EXPECT_TRUE(ProcessEventsUntil([&] { return OnScreen(*g.impl).width == 320; }, 3000));
}

namespace {

// The first element under bin whose class names all of words.
GstElement* FindByClass(GstElement* bin, std::initializer_list<const char*> words)
{
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    GstElement* found = nullptr;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        const gchar* klass = gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(element), GST_ELEMENT_METADATA_KLASS);
        if (std::all_of(words.begin(), words.end(), [&](const char* w) { return klass && std::strstr(klass, w); }))
            found = element;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

void PostDropped(GstElement* element, guint64 dropped)
{
    GstMessage* qos = gst_message_new_qos(GST_OBJECT(element), FALSE, 0, 0, 0, GST_SECOND / 25);
    gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, 100, dropped);
    gst_element_post_message(element, qos);
}

} // namespace

// With nothing to turn, the shown picture reaches the sink as the converter
// made it, not copied once more on the way (videoflip copied each one
// until told to pass through); a picture turned upright is a new one.
TEST_F(VideoWindow, TurnedOnlyWhenAskedAndCopiedNever)
{
    struct Case {
        const char* file;
        bool turned;
    };
    for (const Case& c : {Case{"v25.webm", false}, Case{"rot90.mp4", true}}) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(g.open(MediaPath(c.file)), S_OK);
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(10, 20, 400, 240), S_OK);
        GstElement* output = gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "video-output");
        ASSERT_TRUE(output);
        GstElement* flip = FindByClass(output, {"Effect", "Video"});
        gst_object_unref(output);
        ASSERT_TRUE(flip);
        struct Seen {
            std::mutex lock;
            GstBuffer* in = nullptr;
            int same = 0, other = 0;
        } seen;
        auto sink = media::adopt(gst_element_get_static_pad(flip, "sink"));
        auto src = media::adopt(gst_element_get_static_pad(flip, "src"));
        const gulong inProbe = gst_pad_add_probe(
            sink.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto& s = *static_cast<Seen*>(data);
                std::lock_guard guard(s.lock);
                s.in = GST_PAD_PROBE_INFO_BUFFER(info);
                return GST_PAD_PROBE_OK;
            },
            &seen, nullptr);
        const gulong outProbe = gst_pad_add_probe(
            src.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto& s = *static_cast<Seen*>(data);
                std::lock_guard guard(s.lock);
                ++(GST_PAD_PROBE_INFO_BUFFER(info) == s.in ? s.same : s.other);
                return GST_PAD_PROBE_OK;
            },
            &seen, nullptr);
        ASSERT_EQ(g.control->Run(), S_OK);
        auto counted = [&] {
            std::lock_guard guard(seen.lock);
            return seen.same + seen.other;
        };
        EXPECT_TRUE(ProcessEventsUntil([&] { return counted() >= 10; }, 5000)) << counted();
        ASSERT_EQ(g.control->Stop(), S_OK);
        gst_pad_remove_probe(sink.get(), inProbe);
        gst_pad_remove_probe(src.get(), outProbe);
        std::lock_guard guard(seen.lock);
        EXPECT_EQ(seen.same > 0, !c.turned) << seen.same << " passed, " << seen.other << " made anew";
        EXPECT_EQ(seen.other > 0, c.turned) << seen.same << " passed, " << seen.other << " made anew";
    }
}

// The chain scales in the decoder's format and converts after: a
// colorimetry left partly unknown (libav's VP9 states the range only) or
// unsaid reaches the scaler stated whole, each part as the decoder said it
// or as GStreamer's default for the decoded size, so that the scaler does
// not take the small picture's default for a change of colours; one said
// whole (v25.mp4's BT.601) is kept as it is.
TEST_F(VideoWindow, ColorimetryStatedWholeBeforeScaling)
{
    for (const char* file : {"v25.mp4", "vp9.webm"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(g.open(MediaPath(file)), S_OK);
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
        GstElement* output = gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "video-output");
        ASSERT_TRUE(output);
        auto ghost = media::adopt(gst_element_get_static_pad(output, "sink"));
        gst_object_unref(output);
        ASSERT_TRUE(ghost);
        auto decoded = media::adopt(gst_pad_get_current_caps(ghost.get()));
        auto target = media::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(ghost.get())));
        ASSERT_TRUE(decoded && target);
        auto scaled = media::adopt(gst_pad_get_current_caps(target.get()));
        ASSERT_TRUE(scaled);
        const gchar* said = gst_structure_get_string(gst_caps_get_structure(scaled.get(), 0), "colorimetry");
        ASSERT_NE(said, nullptr) << media::GCharPtr(gst_caps_to_string(scaled.get())).get();
        GstVideoColorimetry stated;
        ASSERT_TRUE(gst_video_colorimetry_from_string(&stated, said)) << said;
        EXPECT_NE(stated.range, GST_VIDEO_COLOR_RANGE_UNKNOWN) << said;
        EXPECT_NE(stated.matrix, GST_VIDEO_COLOR_MATRIX_UNKNOWN) << said;
        EXPECT_NE(stated.transfer, GST_VIDEO_TRANSFER_UNKNOWN) << said;
        EXPECT_NE(stated.primaries, GST_VIDEO_COLOR_PRIMARIES_UNKNOWN) << said;
        // What the decoder said, where it said it, is kept.
        GstVideoInfo before;
        ASSERT_TRUE(gst_video_info_from_caps(&before, decoded.get()));
        if (before.colorimetry.range != GST_VIDEO_COLOR_RANGE_UNKNOWN) {
            EXPECT_EQ(stated.range, before.colorimetry.range);
        }
        if (before.colorimetry.matrix != GST_VIDEO_COLOR_MATRIX_UNKNOWN) {
            EXPECT_EQ(stated.matrix, before.colorimetry.matrix);
        }
        ASSERT_EQ(g.control->Stop(), S_OK);
    }
}

// Dropped frames are counted from the QoS reports on the bus of every
// element on the video path: each one's running total, summed over the
// decoder and the sink; the sound path's reports are not frames.
TEST(DroppedFrames, CountedFromTheVideoPathsQosReports)
{
    QWidget owner;
    owner.resize(320, 240);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    GstElement* videoDecoder = FindByClass(g.impl->pipeline(), {"Decoder", "Video"});
    GstElement* audioDecoder = FindByClass(g.impl->pipeline(), {"Decoder", "Audio"});
    GstElement* videoSink = gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "video-output");
    ASSERT_TRUE(videoDecoder && audioDecoder && videoSink);
    GstElement* shown = FindByClass(videoSink, {"Sink"}); // the sink inside our output bin
    gst_object_unref(videoSink);
    ASSERT_TRUE(shown);
    ASSERT_EQ(g.impl->videoStats().dropped, 0u);

    PostDropped(videoDecoder, 3);
    PostDropped(videoDecoder, 7); // a running total: 7 in all, not 10
    PostDropped(audioDecoder, 50);
    PostDropped(shown, 2);
    EXPECT_TRUE(ProcessEventsUntil([&] { return g.impl->videoStats().dropped == 9; }, 3000))
        << g.impl->videoStats().dropped;
    QTest::qWait(100);
    EXPECT_EQ(g.impl->videoStats().dropped, 9u);
}

// libav's decoders left to themselves start a thread per processor
// configured, each holding decoded pictures of its own: two at most here.
class HeldPictures : public ::testing::TestWithParam<const char*> {};

TEST_P(HeldPictures, LibavDecodesOnTwoThreadsAtMost)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath(GetParam())), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.control->Pause(), S_OK);
    GstElement* decoder = FindByClass(g.impl->pipeline(), {"Decoder", "Video"});
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(g_str_has_prefix(GST_OBJECT_NAME(gst_element_get_factory(decoder)), "avdec_"));
    int threads = 0;
    g_object_get(decoder, "max-threads", &threads, nullptr);
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, std::min(2, int(g_get_num_processors())));
}

INSTANTIATE_TEST_SUITE_P(Libav, HeldPictures, ::testing::Values("v25.mp4", "vp9.webm"), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
});

// A picture the sink shows late by no more than its bound (80 ms) is
// reported upstream as on time, so that nothing before it leaves pictures
// out to catch up; an early one, or one later than that, is reported as it
// was. Reports sent from the sink's input, as the sink sends them, read
// where they reach the decoder.
TEST(LateReports, ShownLateCountsAsOnTimeUpstream)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.mp4")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.control->Pause(), S_OK);
    GstElement* decoder = FindByClass(g.impl->pipeline(), {"Decoder", "Video"});
    GstElement* videoSink = gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "video-output");
    ASSERT_TRUE(decoder && videoSink);
    GstElement* shown = FindByClass(videoSink, {"Sink"});
    gst_object_unref(videoSink);
    ASSERT_TRUE(shown);

    // The sending thread writes (this one, through the chain), the test reads.
    struct Seen {
        std::mutex lock;
        int reports = 0;
        GstClockTimeDiff late = 0;
    } seen;
    GstPad* src = gst_element_get_static_pad(decoder, "src");
    const gulong probe = gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_QOS) {
                auto& seen = *static_cast<Seen*>(data);
                GstQOSType type;
                gdouble proportion;
                GstClockTime timestamp;
                std::lock_guard guard(seen.lock);
                gst_event_parse_qos(event, &type, &proportion, &seen.late, &timestamp);
                ++seen.reports;
            }
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    GstPad* input = gst_element_get_static_pad(shown, "sink");
    struct Case {
        GstClockTimeDiff sent, reaches;
    };
    const Case cases[] = {{-10 * GST_MSECOND, -10 * GST_MSECOND},
                          {GST_MSECOND, 0},
                          {30 * GST_MSECOND, 0},
                          {80 * GST_MSECOND, 0},
                          {81 * GST_MSECOND, 81 * GST_MSECOND},
                          {2 * GST_SECOND, 2 * GST_SECOND}};
    int sent = 0;
    for (const Case& c : cases) {
        // Whether the demuxer at the far end takes it says nothing here.
        gst_pad_push_event(input, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 1.0, c.sent, GST_SECOND));
        ++sent;
        std::lock_guard guard(seen.lock);
        EXPECT_EQ(seen.reports, sent) << "sent " << c.sent;
        EXPECT_EQ(seen.late, c.reaches) << "sent " << c.sent;
    }
    gst_pad_remove_probe(src, probe);
    gst_object_unref(src);
    gst_object_unref(input);
}

// Where a format has a cheaper decoder, it is the one playing it: VP9 goes
// to libavcodec's decoder, which this program ranks above libvpx's, and AV1
// to our element over libdav1d, above libaom's (the pictures are the same;
// the frame-exact seek tests check them). Each picture comes out in the
// format of its layout and depth, in the range the file states (in its
// container, else in the stream); ours states the colorimetry whole, since
// GStreamer takes one with any part unknown for none (and so a full range
// for a limited one).
struct DecodedBy {
    const char* file;
    const char* factory;
    const char* format;
    GstVideoColorRange range;
};

class Decoders : public ::testing::TestWithParam<DecodedBy> {};

TEST_P(Decoders, TheCheaperDecoderPlaysTheFile)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath(GetParam().file)), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.control->Pause(), S_OK);
    GstElement* decoder = FindByClass(g.impl->pipeline(), {"Decoder", "Video"});
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(decoder)), GetParam().factory);
    GstPad* src = gst_element_get_static_pad(decoder, "src");
    GstCaps* caps = gst_pad_get_current_caps(src);
    ASSERT_TRUE(caps);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), GetParam().format);
    GstVideoColorimetry colour{};
    const char* colorimetry = gst_structure_get_string(s, "colorimetry");
    ASSERT_TRUE(colorimetry && gst_video_colorimetry_from_string(&colour, colorimetry))
        << (colorimetry ? colorimetry : "none");
    EXPECT_EQ(colour.range, GetParam().range) << colorimetry;
    if (std::strcmp(GetParam().factory, media::kDav1dDecoderName) == 0) { // libav's states the range alone
        EXPECT_NE(colour.matrix, GST_VIDEO_COLOR_MATRIX_UNKNOWN) << colorimetry;
        EXPECT_NE(colour.transfer, GST_VIDEO_TRANSFER_UNKNOWN) << colorimetry;
        EXPECT_NE(colour.primaries, GST_VIDEO_COLOR_PRIMARIES_UNKNOWN) << colorimetry;
    }
    gst_caps_unref(caps);
    gst_object_unref(src);
}

INSTANTIATE_TEST_SUITE_P(Formats, Decoders,
                         ::testing::Values(
                             DecodedBy{"vp9.webm", "avdec_vp9", "I420", GST_VIDEO_COLOR_RANGE_16_235},
                             DecodedBy{"av1.webm", media::kDav1dDecoderName, "I420", GST_VIDEO_COLOR_RANGE_16_235},
                             DecodedBy{"av1-10.mkv", media::kDav1dDecoderName, "I420_10LE",
                                       GST_VIDEO_COLOR_RANGE_16_235},
                             DecodedBy{"av1-444.mkv", media::kDav1dDecoderName, "Y444", GST_VIDEO_COLOR_RANGE_16_235},
                             DecodedBy{"av1-422.mkv", media::kDav1dDecoderName, "I422_10LE",
                                       GST_VIDEO_COLOR_RANGE_16_235},
                             // Monochrome, as 4:2:0 with grey chroma; Matroska states its
                             // full range, and nothing else of its colour.
                             DecodedBy{"av1-grey.mkv", media::kDav1dDecoderName, "I420", GST_VIDEO_COLOR_RANGE_0_255},
                             // Full range that only the sequence header states.
                             DecodedBy{"av1-full.mp4", media::kDav1dDecoderName, "I420", GST_VIDEO_COLOR_RANGE_0_255}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (c == '.' || c == '-')
                                     c = '_';
                             return name;
                         });

// A picture of our AV1 decoder too late for the clock is dropped (by the
// base class's QoS; ours drops it before copying it out) and counted as
// dropped: while the sink's QoS reports say its pictures come 2 s late,
// pictures are left out (a gap in the times the decoder sends on), and
// once they are on time again, playback goes on.
TEST(Decoders, OurAv1DecoderDropsPicturesTooLateForTheClock)
{
    QWidget owner;
    owner.resize(320, 240);
    owner.show();
    Graph g;
    ASSERT_EQ(g.open(MediaPath("av1.webm")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    std::int64_t position = 0;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return g.seeking->GetCurrentPosition(&position) == S_OK && position > 5000000; }, 10000));
    GstElement* decoder = FindByClass(g.impl->pipeline(), {"Decoder", "Video"});
    ASSERT_TRUE(decoder);
    ASSERT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(decoder)), media::kDav1dDecoderName);
    const std::uint64_t droppedBefore = g.impl->videoStats().dropped;

    // The decoder's streaming thread and the sink's write, the test reads.
    struct Watch {
        std::atomic<bool> late{false};
        std::mutex lock; // guards last and widest
        GstClockTime last = GST_CLOCK_TIME_NONE;
        GstClockTime widest = 0;
    } watch;
    GstPad* src = gst_element_get_static_pad(decoder, "src");
    const gulong probe = gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_UPSTREAM),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto& watch = *static_cast<Watch*>(data);
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
                const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
                std::lock_guard guard(watch.lock);
                if (GST_CLOCK_TIME_IS_VALID(watch.last) && GST_CLOCK_TIME_IS_VALID(pts) && pts > watch.last)
                    watch.widest = std::max(watch.widest, pts - watch.last);
                watch.last = pts;
                return GST_PAD_PROBE_OK;
            }
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_QOS && watch.late) {
                GstQOSType type;
                gdouble proportion;
                GstClockTimeDiff diff;
                GstClockTime timestamp;
                gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
                gst_event_unref(event);
                GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_qos(type, proportion, 2 * GST_SECOND, timestamp);
            }
            return GST_PAD_PROBE_OK;
        },
        &watch, nullptr);
    const auto widest = [&] {
        std::lock_guard guard(watch.lock);
        return watch.widest;
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return widest() > 0; }, 5000)); // two pictures seen
    watch.late = true;
    EXPECT_TRUE(ProcessEventsUntil([&] { return widest() >= 1000 * GST_MSECOND; }, 10000))
        << "widest gap " << widest() / GST_MSECOND << " ms";
    watch.late = false;
    EXPECT_TRUE(ProcessEventsUntil([&] { return g.impl->videoStats().dropped > droppedBefore; }, 5000));
    g.seeking->GetCurrentPosition(&position);
    const std::int64_t before = position;
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return g.seeking->GetCurrentPosition(&position) == S_OK && position > before + 10000000; }, 10000));
    gst_pad_remove_probe(src, probe);
    gst_object_unref(src);
}

// Our AV1 element ranks above every other decoder of AV1 in this process,
// and exists in this process only: GStreamer's own tools do not see it.
TEST(Decoders, OurAv1DecoderIsFirstHereAndOnlyHere)
{
    RegisterMediaClasses();
    GstElementFactory* ours = gst_element_factory_find(media::kDav1dDecoderName);
    ASSERT_TRUE(ours);
    const guint rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(ours));
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    GstCaps* av1 = gst_caps_from_string("video/x-av1, stream-format=obu-stream, alignment=tu");
    GList* takers = gst_element_factory_list_filter(decoders, av1, GST_PAD_SINK, FALSE);
    int others = 0;
    for (GList* l = takers; l; l = l->next) {
        if (l->data == ours)
            continue;
        ++others;
        EXPECT_GT(rank, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(l->data)))
            << GST_OBJECT_NAME(l->data);
    }
    EXPECT_GE(others, 1) << "libaom's decoder (gstreamer1.0-plugins-bad) is installed";
    gst_plugin_feature_list_free(takers);
    gst_plugin_feature_list_free(decoders);
    gst_caps_unref(av1);
    gst_object_unref(ours);

    QProcess inspect;
    inspect.start("gst-inspect-1.0", {media::kDav1dDecoderName});
    ASSERT_TRUE(inspect.waitForFinished(30000));
    EXPECT_NE(inspect.exitCode(), 0) << "the element is registered outside this program";
}

namespace {

media::GstRef<GstSample> SampleAt(GstClockTime pts)
{
    auto buffer = media::adopt(gst_buffer_new_allocate(nullptr, 4, nullptr));
    GST_BUFFER_PTS(buffer.get()) = pts;
    auto caps = media::adopt(gst_caps_from_string("video/x-raw,format=BGRx,width=1,height=1"));
    return media::adopt(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
}

} // namespace

// Frames replaced before the window took them are counted as pictures not
// shown; a still redrawn over the picture it shows, or the same picture
// handed over again, is not one.
TEST(FrameSlotCount, OnlyOtherPicturesReplacedUnshownCount)
{
    RegisterMediaClasses(); // GStreamer, for the buffers
    media::FrameSlot slot;
    const GstClockTime none = GST_CLOCK_TIME_NONE;
    struct Step {
        GstClockTime put;
        std::uint64_t superseded; // after the put
    };
    const Step steps[] = {
        {1 * GST_SECOND, 0}, // the first
        {1 * GST_SECOND, 0}, // the same picture handed over again
        {none, 0},           // a still of it
        {none, 0},           // drawn again at another size
        {2 * GST_SECOND, 0}, // the still stood for a picture already there
        {3 * GST_SECOND, 1}, // this replaced the picture at 2 s unshown
        {4 * GST_SECOND, 2},
    };
    for (const Step& step : steps) {
        slot.put(SampleAt(step.put).get());
        EXPECT_EQ(slot.superseded(), step.superseded) << "after a picture at " << step.put;
    }
    EXPECT_EQ(GST_BUFFER_PTS(slot.take().buffer.get()), 4 * GST_SECOND);
    slot.put(SampleAt(5 * GST_SECOND).get()); // nothing was pending
    EXPECT_EQ(slot.superseded(), 2u);
}

// A file is opened before the window is told what size to show it at. Its
// first picture comes in a 640x360 box at most, in its own shape, and is
// replaced at the shown size once that is known; captures keep the picture
// as decoded throughout.
TEST(VideoWindowBeforeItsSize, FirstPictureSmallCapturesFull)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("wide.mp4")), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.control->Pause(), S_OK);
    Picture shown;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        shown = OnScreen(*g.impl);
        return shown.width > 0;
    }, 3000));
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 360);
    EXPECT_EQ(Grabbed(*g.grabber).width, 1280);

    QWidget owner;
    owner.resize(640, 480);
    owner.show();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, 400, 225), S_OK);
    EXPECT_TRUE(ProcessEventsUntil([&] {
        shown = OnScreen(*g.impl);
        return shown.width == 400 && shown.height == 225;
    }, 3000)) << shown.width << "x" << shown.height;
    EXPECT_EQ(Grabbed(*g.grabber).width, 1280);
}
