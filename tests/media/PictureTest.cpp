// The right picture from every file: interlaced video deinterlaced on
// screen (and only interlaced video), the colours of every decoder we rank
// first against ffmpeg's decode of the same frame, and layouts the display
// chain cannot take as decoded.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <mutex>

using namespace mediatest;

namespace {

// How strongly a picture's rows alternate: the mean, over every pixel and
// channel, of how far a row stands from the mean of its neighbours above and
// below. Two fields of moving content woven into one frame comb: each row
// belongs to another moment than the rows around it.
double Combing(const Picture& p)
{
    if (p.height < 3)
        return 0;
    const std::size_t row = std::size_t(p.width) * 3;
    double sum = 0;
    for (int y = 1; y + 1 < p.height; ++y)
        for (std::size_t i = 0; i < row; ++i) {
            const int above = p.bgr[(y - 1) * row + i], here = p.bgr[y * row + i], below = p.bgr[(y + 1) * row + i];
            sum += std::abs(2 * here - above - below) / 2.0;
        }
    return sum / (double(p.height - 2) * double(row));
}

// The element of bin, or of the bins inside it, made by factory (the bin
// holds it while the graph lives).
GstElement* MadeBy(GstElement* bin, const std::function<bool(const char*)>& factory)
{
    GstElement* found = nullptr;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GstElementFactory* made = gst_element_get_factory(element); made && factory(GST_OBJECT_NAME(made)))
            found = element;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

GstElement* Deinterlacer(media::FilterGraph& graph)
{
    return MadeBy(graph.pipeline(), [](const char* name) { return g_str_equal(name, "deinterlace"); });
}

// ffmpeg's decode of one frame, its colours read with the matrix and range
// given rather than the ones it would pick itself (ffmpeg 5.1's converter
// takes BT.601 and the pixel format's range whatever the stream states).
Picture Decoded(const std::string& path, int frame, const char* matrix, const char* range, int width, int height)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", QString::fromStdString(path), "-vf",
                            QString("select=eq(n\\,%1),scale=in_color_matrix=%2:in_range=%3:out_range=pc")
                                .arg(frame)
                                .arg(matrix, range),
                            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    Picture p;
    if (!ffmpeg.waitForFinished(60000))
        return p;
    const QByteArray data = ffmpeg.readAllStandardOutput();
    if (data.size() != width * height * 3)
        return p;
    p.width = width;
    p.height = height;
    p.bgr.assign(data.begin(), data.end());
    return p;
}

class Shown : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.resize(1300, 740);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    // Opens file paused in frame time in a video window of its own size, so
    // that rows on screen are the decoded rows.
    void open(const std::string& file, int width, int height)
    {
        ASSERT_EQ(g.open(MediaPath(file)), S_OK) << GetErrorDescription();
        ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
        ASSERT_EQ(g.window->SetWindowPosition(0, 0, width, height), S_OK);
        ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
        ASSERT_EQ(g.control->Pause(), S_OK);
    }

    // The picture on screen once it has the size asked for and is not
    // before; empty when none came.
    Picture shownOnce(int width, const Picture& before = {})
    {
        Picture shown;
        ProcessEventsUntil([&] {
            shown = OnScreen(*g.impl);
            return shown.width == width && (before.bgr.empty() || Difference(shown, before) > 0.5);
        }, 5000);
        return shown;
    }

    QWidget owner;
    Graph g;
};

} // namespace

// A TV recording (two fields of moving content in each frame): with
// deinterlacing, the picture on screen has no combing left, whether it came
// through the display chain or was drawn again while paused, and it is still
// the frame asked for; without it, the frame is shown woven as decoded.
// Captures stay the frame as decoded either way.
TEST_F(Shown, InterlacedVideoDeinterlacedOnScreenOnly)
{
    open("interlaced.ts", 720, 576);
    if (HasFatalFailure())
        return;
    const auto references = ReferenceFrames(MediaPath("interlaced.ts"), {39, 40, 41});
    ASSERT_EQ(references.size(), 3u);
    auto picture = std::dynamic_pointer_cast<IVideoPicture>(g.builder);
    ASSERT_TRUE(picture);
    std::int32_t on = 0;
    ASSERT_EQ(picture->get_Deinterlace(&on), S_OK);
    EXPECT_EQ(on, 1); // on at first

    ASSERT_EQ(SeekTo(g, 40), S_OK);
    const Picture chainOn = shownOnce(720);
    ASSERT_EQ(chainOn.height, 576);
    EXPECT_EQ(ClosestFrame(chainOn, references), 40);
    const Picture grabbedOn = Grabbed(*g.grabber);

    // Turned off while paused: the picture on screen is drawn again woven.
    ASSERT_EQ(picture->put_Deinterlace(0), S_OK);
    const Picture stillOff = shownOnce(720, chainOn);
    ASSERT_EQ(stillOff.height, 576);
    // Through the chain again, off.
    ASSERT_EQ(SeekTo(g, 41), S_OK);
    ASSERT_EQ(SeekTo(g, 40), S_OK);
    const Picture chainOff = shownOnce(720);
    EXPECT_EQ(ClosestFrame(chainOff, references), 40);
    // Woven as decoded, drawn either way: ffmpeg's frame.
    EXPECT_LT(Difference(chainOff, references.at(40)), 6.0);
    EXPECT_LT(Difference(stillOff, chainOff), 3.0);
    // And on again while paused: drawn again from its top field.
    ASSERT_EQ(picture->put_Deinterlace(1), S_OK);
    const Picture stillOn = shownOnce(720, chainOff);
    ASSERT_EQ(stillOn.height, 576);
    EXPECT_EQ(ClosestFrame(stillOn, references), 40);

    const double woven = Combing(chainOff);
    RecordProperty("combing_woven", std::to_string(woven));
    RecordProperty("combing_chain", std::to_string(Combing(chainOn)));
    RecordProperty("combing_still", std::to_string(Combing(stillOn)));
    EXPECT_LT(Combing(chainOn), woven / 3) << Combing(chainOn) << " against " << woven;
    EXPECT_LT(Combing(stillOn), woven / 3) << Combing(stillOn) << " against " << woven;
    EXPECT_LT(Combing(stillOff), Combing(chainOff) * 1.1);
    EXPECT_GT(Combing(stillOff), Combing(chainOff) * 0.9);

    // The capture is the frame as decoded, both fields, whatever the screen
    // shows.
    const Picture grabbedOff = Grabbed(*g.grabber);
    EXPECT_EQ(ClosestFrame(grabbedOff, references), 40);
    EXPECT_LT(Difference(grabbedOff, references.at(40)), 6.0);
    EXPECT_LT(Difference(grabbedOn, grabbedOff), 0.5);
    EXPECT_GT(Combing(grabbedOn), woven * 0.9);
}

// Progressive pictures pass the deinterlacer untouched (the buffer that
// comes in goes on, no copy), interlaced ones do not, until it is turned off.
TEST_F(Shown, OnlyInterlacedVideoPaysForDeinterlacing)
{
    struct Case {
        const char* file;
        int width, height;
        bool works;
    };
    for (const Case& c : {Case{"v25.mp4", 320, 240, false}, Case{"vp9.webm", 320, 240, false},
                          Case{"interlaced.ts", 720, 576, true}}) {
        SCOPED_TRACE(c.file);
        open(c.file, c.width, c.height);
        if (HasFatalFailure())
            return;
        GstElement* deinterlacer = Deinterlacer(*g.impl);
        ASSERT_TRUE(deinterlacer);
        // The buffers last in and last out, on the streaming thread.
        struct Seen {
            std::mutex lock;
            GstBuffer* in = nullptr;
            GstBuffer* out = nullptr;
            int passed = 0; // out as it came in
        } seen;
        auto watch = [&](const char* pad) {
            auto p = media::adopt(gst_element_get_static_pad(deinterlacer, pad));
            return std::make_pair(p, gst_pad_add_probe(
                                         p.get(), GST_PAD_PROBE_TYPE_BUFFER,
                                         [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                                             auto* s = static_cast<Seen*>(data);
                                             std::lock_guard guard(s->lock);
                                             GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
                                             if (GST_PAD_IS_SRC(pad)) {
                                                 s->out = b;
                                                 s->passed += b == s->in;
                                             } else {
                                                 s->in = b;
                                             }
                                             return GST_PAD_PROBE_OK;
                                         },
                                         &seen, nullptr));
        };
        auto in = watch("sink");
        auto out = watch("src");
        auto passedAfter = [&](std::int64_t frame) {
            EXPECT_EQ(SeekTo(g, frame), S_OK);
            std::lock_guard guard(seen.lock);
            const int passed = seen.passed;
            seen.passed = 0;
            return passed > 0 && seen.out == seen.in;
        };
        EXPECT_EQ(passedAfter(10), !c.works);
        if (c.works) {
            std::dynamic_pointer_cast<IVideoPicture>(g.builder)->put_Deinterlace(0);
            EXPECT_TRUE(passedAfter(11));
            std::dynamic_pointer_cast<IVideoPicture>(g.builder)->put_Deinterlace(1);
            EXPECT_FALSE(passedAfter(12));
        }
        gst_pad_remove_probe(in.first.get(), in.second);
        gst_pad_remove_probe(out.first.get(), out.second);
        ASSERT_EQ(g.control->Stop(), S_OK);
    }
}

// The colours of each decoder we rank first, for each colour description
// its files state (matrix BT.601, BT.709 or BT.2020, limited or full
// range), on screen and in captures, against ffmpeg's decode of the same
// frame read with that description. The fixtures tell descriptions apart:
// read with the wrong matrix or range, ffmpeg's own frame is far off.
struct ColourCase {
    const char* file;
    const char* decoder; // the factory that decodes it here
    const char* matrix;  // as ffmpeg's scaler names it
    const char* range;
    int width = 320, height = 240;
    // How far a picture may be from ffmpeg's, per byte on average: the
    // chroma upsampling differs (measured within 1.1 in every case of
    // 4:2:0; 2.6 in 8-bit 4:4:0, whose chroma rows ours interpolates with a
    // cubic and ffmpeg's scaler with a filter of its own, 1.8 in 10 and 12
    // bits). BT.2020 read as BT.709 is 3 off, other mistakes further.
    double tolerance = 1.5;
};

class Colours : public Shown, public ::testing::WithParamInterface<ColourCase> {};



TEST_P(Colours, AsTheStreamStatesThem)
{
    const ColourCase& c = GetParam();
    const std::string path = MediaPath(c.file);
    open(c.file, c.width, c.height);
    if (HasFatalFailure())
        return;
    GstElement* decoder = MadeBy(g.impl->pipeline(), [&](const char* name) { return g_str_equal(name, c.decoder); });
    EXPECT_TRUE(decoder) << "not decoded by " << c.decoder;
    ASSERT_EQ(SeekTo(g, 5), S_OK);

    const Picture right = Decoded(path, 5, c.matrix, c.range, c.width, c.height);
    ASSERT_EQ(right.width, c.width);
    const char* otherMatrix = std::strcmp(c.matrix, "bt709") == 0 ? "bt601" : "bt709";
    const char* otherRange = std::strcmp(c.range, "tv") == 0 ? "pc" : "tv";
    EXPECT_GT(Difference(Decoded(path, 5, otherMatrix, c.range, c.width, c.height), right), c.tolerance + 1);
    EXPECT_GT(Difference(Decoded(path, 5, c.matrix, otherRange, c.width, c.height), right), c.tolerance + 1);

    const Picture shown = shownOnce(c.width);
    EXPECT_LT(Difference(shown, right), c.tolerance) << "on screen";
    EXPECT_LT(Difference(Grabbed(*g.grabber), right), c.tolerance) << "captured";
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, Colours,
    ::testing::Values(ColourCase{"c-h264-601.mp4", "avdec_h264", "bt601", "tv"},
                      ColourCase{"c-h264-709.mp4", "avdec_h264", "bt709", "tv"},
                      ColourCase{"c-h264-709-full.mp4", "avdec_h264", "bt709", "pc"},
                      ColourCase{"c-h264-2020.mp4", "avdec_h264", "bt2020", "tv"},
                      ColourCase{"c-hevc-709.mp4", "avdec_h265", "bt709", "tv"},
                      ColourCase{"c-hevc-601-full.mp4", "avdec_h265", "bt601", "pc"},
                      ColourCase{"c-vp8-709.webm", "vp8dec", "bt709", "tv"},
                      ColourCase{"c-vp8-601.webm", "vp8dec", "bt601", "tv"},
                      ColourCase{"c-vp8-plain.webm", "vp8dec", "bt601", "tv", 1280, 720, 1.5},
                      ColourCase{"c-vp9-709.webm", "avdec_vp9", "bt709", "tv"},
                      ColourCase{"c-vp9-601-full.webm", "avdec_vp9", "bt601", "pc"},
                      ColourCase{"c-vp9-2020.webm", "avdec_vp9", "bt2020", "tv"},
                      // 4:4:0, which only our decoder hands on.
                      ColourCase{"vp9-440.webm", "tovarovp9440dec", "bt601", "tv", 320, 240, 3.0},
                      ColourCase{"vp9-440-10.webm", "tovarovp9440dec", "bt601", "tv", 320, 240, 2.2},
                      ColourCase{"vp9-440-12.webm", "tovarovp9440dec", "bt601", "tv", 320, 240, 2.2},
                      ColourCase{"c-av1-709.webm", "tovarodav1ddec", "bt709", "tv"},
                      ColourCase{"c-av1-2020-full.webm", "tovarodav1ddec", "bt2020", "pc"}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.' || ch == '-')
                ch = '_';
        return name;
    });
