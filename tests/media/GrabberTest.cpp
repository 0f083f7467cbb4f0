// The sample grabber: the latest frame as a 24-bit bottom-up bitmap with rows
// padded to 4 bytes, its VIDEOINFOHEADER, and the cases without data.
#include "MediaTestSupport.h"
#include "SampleGrabber.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace mediatest;

// Walks through three states: no file, where nothing is connected; a file opened but not started,
// where the type is known but no frame exists; and paused, where the first frame can be read.
TEST(Grabber, NoFrameBeforeTheGraphFirstPausesOrRuns)
{
    Graph g;
    std::int32_t size = -1;
    EXPECT_TRUE(FAILED(g.grabber->GetCurrentBuffer(&size, nullptr)));
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);

    ASSERT_EQ(g.open(MediaPath("v25.ogv")), S_OK);
    // Built, not yet started: connected, but no sample has passed.
    EXPECT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&type), S_OK);
    // A successful GetConnectedMediaType hands the caller a format block, which has to be released
    // before type is filled again or dropped.
    FreeMediaType(type);

    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    // 320 x 3 = 960 is already a multiple of 4, so these rows have no padding.
    EXPECT_EQ(size, 320 * 3 * 240);
}

// Pausing brings no frame when the file has only sound, so both calls must still fail afterwards.
TEST(Grabber, SoundOnlyStaysUnconnected)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("tone.ogg")), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
    std::int32_t size = -1;
    EXPECT_TRUE(FAILED(g.grabber->GetCurrentBuffer(&size, nullptr)));
}

// A capture reads one frame in three calls (its size, its type, its pixels)
// while the streaming thread goes on handing over frames, which change size
// where a stream's resolution does: a frame handed over in between must not
// give the bitmap one frame's header and another frame's rows.
TEST(Grabber, TypeAndPixelsOfOneCaptureComeFromOneFrame)
{
    gst_init(nullptr, nullptr);
    media::SampleGrabber grabber;
    const auto handOver = [&](int width, int height, guint8 value) {
        GstVideoInfo info;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, width, height);
        GstCaps* caps = gst_video_info_to_caps(&info);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        gst_buffer_memset(buffer, 0, value, GST_VIDEO_INFO_SIZE(&info));
        grabber.store()->setCaps(caps);
        grabber.store()->setBuffer(buffer);
        gst_buffer_unref(buffer);
        gst_caps_unref(caps);
    };
    grabber.store()->setPresentable(true);
    handOver(320, 240, 10);

    std::int32_t size = 0;
    ASSERT_EQ(grabber.GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 320 * 3 * 240);
    handOver(640, 360, 200);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(grabber.GetConnectedMediaType(&type), S_OK);
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type.pbFormat, sizeof vih);
    EXPECT_EQ(vih.bmiHeader.biWidth, 320);
    EXPECT_EQ(vih.bmiHeader.biHeight, 240);
    EXPECT_EQ(type.lSampleSize, std::uint32_t(size));
    FreeMediaType(type);
    std::vector<std::uint8_t> pixels(std::size_t(size), 0);
    std::int32_t got = size;
    ASSERT_EQ(grabber.GetCurrentBuffer(&got, pixels.data()), S_OK);
    EXPECT_EQ(got, size);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 10), std::ptrdiff_t(size)) << "the pinned frame's rows";

    // The next capture is of the newer frame.
    ASSERT_EQ(grabber.GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 640 * 3 * 360);
    ASSERT_EQ(grabber.GetConnectedMediaType(&type), S_OK);
    std::memcpy(&vih, type.pbFormat, sizeof vih);
    EXPECT_EQ(vih.bmiHeader.biWidth, 640);
    FreeMediaType(type);
}

// A stream whose resolution changes part way: a capture on either side is
// the frame as decoded, in its own size. In H.264 the parts bring their own
// parameter sets; in AV1 a new sequence header, which our decoder meets in
// band (the container's header has the first part's).
struct SizeChange {
    const char* file;
    const char* parts[2]; // each part alone, for the reference frames
};

class ResolutionChange : public ::testing::TestWithParam<SizeChange> {};

TEST_P(ResolutionChange, CapturesTheFrameInItsOwnSize)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath(GetParam().file)), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    struct Side {
        int frame, width, height;
    };
    for (const Side& side : {Side{20, 320, 240}, Side{75, 640, 360}, Side{30, 320, 240}}) {
        SCOPED_TRACE(side.frame);
        ASSERT_EQ(SeekTo(g, side.frame), S_OK);
        const Picture grabbed = Grabbed(*g.grabber);
        EXPECT_EQ(grabbed.width, side.width);
        EXPECT_EQ(grabbed.height, side.height);
        // ffmpeg counts frames again from where the size changes: the
        // reference is the frame of the part alone.
        constexpr int kFramesBefore = 50;
        const bool after = side.frame >= kFramesBefore;
        const int inPart = after ? side.frame - kFramesBefore : side.frame;
        const auto reference = ReferenceFrames(MediaPath(GetParam().parts[after ? 1 : 0]), {inPart});
        ASSERT_EQ(reference.size(), 1u);
        EXPECT_LT(Difference(grabbed, reference.at(inPart)), 6.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ResolutionChange,
                         ::testing::Values(SizeChange{"sizes.ts", {"sizes.1.h264", "sizes.2.h264"}},
                                           SizeChange{"av1-sizes.mkv", {"av1-sizes.1.obu", "av1-sizes.2.obu"}}),
                         [](const auto& info) { return std::string(info.param.file[0] == 'a' ? "av1" : "h264"); });

TEST(Grabber, MediaTypeRequest)
{
    Graph g;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    EXPECT_EQ(g.grabber->SetMediaType(&type), S_OK);
    // Only the major type changes from the accepted request, so the refusal can come from nothing
    // else.
    type.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(g.grabber->SetMediaType(&type), E_INVALIDARG);
    EXPECT_EQ(g.grabber->SetMediaType(nullptr), E_POINTER);
}

// A width whose 24-bit rows need padding (322 x 3 = 966, padded to 968), and
// a picture whose top and bottom differ, so that row order shows.
TEST(Grabber, BitmapLayoutOfAnOddWidth)
{
    // Declared before the graph, so the graph is destroyed first and lets go of the file before
    // the directory is deleted.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/odd.avi";
    QProcess gst;
    gst.start("gst-launch-1.0", {"-q", "videotestsrc", "num-buffers=5", "pattern=smpte", "!",
                                  "video/x-raw,width=322,height=242,framerate=25/1", "!", "jpegenc", "quality=95",
                                  "!", "avimux", "!", "filesink", QString::fromStdString("location=" + file)});
    // Also false if gst-launch-1.0 cannot be started, so a missing tool fails here and not later
    // at open.
    ASSERT_TRUE(gst.waitForFinished(30000));
    ASSERT_EQ(gst.exitCode(), 0);

    Graph g;
    ASSERT_EQ(g.open(file), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.control->Pause(), S_OK);

    constexpr int kRow = 968;
    constexpr int kImage = kRow * 242;
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&type), S_OK);
    EXPECT_TRUE(type.majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(type.formattype == FORMAT_VideoInfo);
    EXPECT_EQ(type.lSampleSize, std::uint32_t(kImage));
    // The copy below reads a whole VIDEOINFOHEADER from pbFormat, so size and pointer must hold
    // before it. The copy is made before FreeMediaType because that releases the block.
    ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
    ASSERT_NE(type.pbFormat, nullptr);
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type.pbFormat, sizeof vih);
    FreeMediaType(type);
    EXPECT_EQ(vih.bmiHeader.biSize, 40u);
    EXPECT_EQ(vih.bmiHeader.biWidth, 322);
    EXPECT_EQ(vih.bmiHeader.biHeight, 242); // positive: bottom-up
    EXPECT_EQ(vih.bmiHeader.biPlanes, 1);
    EXPECT_EQ(vih.bmiHeader.biBitCount, 24);
    EXPECT_EQ(vih.bmiHeader.biCompression, BI_RGB);
    EXPECT_EQ(vih.bmiHeader.biSizeImage, std::uint32_t(kImage));
    // In units of 100 ns: 1/25 s = 40 ms = 400000.
    EXPECT_EQ(vih.AvgTimePerFrame, 400000);

    std::int32_t size = 0;
    // Without a buffer the call only reports the size needed. With one, size goes in as the room
    // available and comes back as the bytes written.
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    ASSERT_EQ(size, kImage);
    // The filler is not zero, so zeros found in the padding bytes 966 and 967 of each row must
    // have been written by the grabber.
    std::vector<std::uint8_t> dib(kImage, 0xAB);
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, dib.data()), S_OK);
    for (int y = 0; y < 242; ++y) {
        EXPECT_EQ(dib[y * kRow + 966], 0) << "row " << y;
        EXPECT_EQ(dib[y * kRow + 967], 0) << "row " << y;
    }
    // Turned back top-down, the rows match ffmpeg's first frame; upside
    // down they do not.
    const auto references = ReferenceFrames(file, {0});
    ASSERT_EQ(references.count(0), 1u);
    const Picture grabbed = Grabbed(*g.grabber);
    // The mean difference per byte may reach 4, since two decoders and colour conversions need not
    // agree exactly.
    EXPECT_LT(Difference(grabbed, references.at(0)), 4.0);
    Picture flipped = grabbed;
    for (int y = 0; y < 242; ++y)
        std::memcpy(&flipped.bgr[y * 966], &grabbed.bgr[(241 - y) * 966], 966);
    // Proves that the comparison notices row order: the same picture upside down must be clearly
    // worse.
    EXPECT_GT(Difference(flipped, references.at(0)), 20.0);

    // A smaller buffer gets only what fits.
    std::vector<std::uint8_t> small(1000, 0xCD);
    // 900 bytes end inside the first row of 968. The filler after them must survive, which shows
    // that nothing is written past the given size.
    std::int32_t part = 900;
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&part, small.data()), S_OK);
    EXPECT_EQ(part, 900);
    EXPECT_EQ(std::memcmp(small.data(), dib.data(), 900), 0);
    for (int i = 900; i < 1000; ++i)
        ASSERT_EQ(small[i], 0xCD) << i;
}

// A TV recording's picture (both fields woven into one frame) is kept as
// decoded, as ffmpeg decodes it.
TEST(Grabber, InterlacedPictureAsDecoded)
{
    // The neighbours 39 and 41 are included so that ClosestFrame has wrong answers to choose from.
    const auto references = ReferenceFrames(MediaPath("interlaced.ts"), {39, 40, 41});
    ASSERT_EQ(references.size(), 3u);
    Graph g;
    ASSERT_EQ(g.open(MediaPath("interlaced.ts")), S_OK) << GetErrorDescription();
    // Must come before the seek, because SeekTo passes 40 in whatever unit is current.
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(SeekTo(g, 40), S_OK);
    std::int32_t size = 0;
    ASSERT_EQ(g.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    EXPECT_EQ(size, 720 * 3 * 576);
    EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), 40);
}
