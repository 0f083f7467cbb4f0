// A still drawn outside the pipeline is turned exactly as videoflip turns the
// frames that flow, for each of the eight orientations a file can ask for.
#include "PictureTurn.h"
#include "GstRef.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using media::adopt;
using media::GErrorOut;
using media::GErrorPtr;
using media::GstRef;

namespace {

// Width and height differ, so a quarter turn that forgets to swap them gives the wrong shape. Both
// are odd, so each mirroring also has a middle column or row that must stay in place.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// A BGRx picture whose pixels all differ, so that any misplaced one shows.
GstRef<GstBuffer> Numbered(const GstVideoInfo& info)
{
    auto buffer = adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto* px = map.data + GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) * y + 4 * x;
            const int n = y * kWidth + x;
            // With 15 pixels, n runs from 0 to 14, so 10 * n ends at 140 and 255 - 10 * n at 115,
            // and neither wraps in a byte. The pixel at x=2, y=1 has n=7 and holds 70, 185, 7, 0.
            px[0] = std::uint8_t(10 * n);
            px[1] = std::uint8_t(255 - 10 * n);
            px[2] = std::uint8_t(n);
            px[3] = 0;
        }
    gst_buffer_unmap(buffer.get(), &map);
    return buffer;
}

// Top-down rows of 4-byte pixels, without padding.
std::vector<std::uint8_t> Rows(const GstVideoFrame& frame)
{
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&frame); ++y) {
        // Steps by the frame's own stride but copies only the visible bytes, so two frames with
        // different padding still compare equal. The unused fourth byte of a pixel is copied and
        // compared too.
        const auto* row = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) * y;
        rows.insert(rows.end(), row, row + 4 * GST_VIDEO_FRAME_WIDTH(&frame));
    }
    return rows;
}

// The picture as videoflip turns it.
GstRef<GstSample> Flipped(GstBuffer* picture, GstCaps* caps, GstVideoOrientationMethod turn)
{
    GErrorPtr error;
    auto pipeline = adopt(gst_parse_launch("appsrc name=in format=time ! videoflip name=flip ! appsink name=out",
                                           GErrorOut(error)));
    if (!pipeline)
        return {};
    auto in = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
    auto flip = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "flip"));
    auto out = adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    // A raw buffer says nothing of its format; the caps must be set before the pipeline starts, so
    // that videoflip knows the size and layout.
    g_object_set(in.get(), "caps", caps, nullptr);
    g_object_set(flip.get(), "video-direction", turn, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // The push takes over one reference. The extra one leaves the caller's picture alive for the
    // turns that follow.
    gst_app_src_push_buffer(GST_APP_SRC(in.get()), gst_buffer_ref(picture));
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
    // Gives null after ten seconds, or at end of stream without a picture; the caller's assertion
    // then fails instead of the test hanging.
    auto sample = adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(out.get()), 10 * GST_SECOND));
    // An element must be back in the NULL state before its last reference goes. The sample holds
    // its own reference to the buffer and outlives the pipeline.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

} // namespace

TEST(PictureTurn, AsVideoflipTurnsTheFramesThatFlow)
{
    gst_init(nullptr, nullptr);
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, kWidth, kHeight);
    auto caps = adopt(gst_video_info_to_caps(&info));
    auto picture = Numbered(info);
    GstVideoFrame src;
    // Mapped once, for reading only, and shared by all eight turns.
    ASSERT_TRUE(gst_video_frame_map(&src, &info, picture.get(), GST_MAP_READ));

    for (auto turn : {GST_VIDEO_ORIENTATION_IDENTITY, GST_VIDEO_ORIENTATION_90R, GST_VIDEO_ORIENTATION_180,
                      GST_VIDEO_ORIENTATION_90L, GST_VIDEO_ORIENTATION_HORIZ, GST_VIDEO_ORIENTATION_VERT,
                      GST_VIDEO_ORIENTATION_UL_LR, GST_VIDEO_ORIENTATION_UR_LL}) {
        SCOPED_TRACE(turn);
        auto flipped = Flipped(picture.get(), caps.get(), turn);
        ASSERT_TRUE(flipped);
        GstVideoInfo expectedInfo;
        // The size comes from what videoflip negotiated: 3x5 for the quarter turns and the two
        // diagonal mirrorings, 5x3 for the rest. After 90R the top row holds pixels 10, 5, 0.
        ASSERT_TRUE(gst_video_info_from_caps(&expectedInfo, gst_sample_get_caps(flipped.get())));
        GstVideoFrame expected;
        ASSERT_TRUE(gst_video_frame_map(&expected, &expectedInfo, gst_sample_get_buffer(flipped.get()), GST_MAP_READ));
        // Copied out, so the pipeline's frame can be unmapped before the comparison.
        const std::vector<std::uint8_t> want = Rows(expected);
        gst_video_frame_unmap(&expected);

        const QSize size = media::TurnedSize(QSize(kWidth, kHeight), turn);
        EXPECT_EQ(size, QSize(expectedInfo.width, expectedInfo.height));
        GstVideoInfo turnedInfo;
        gst_video_info_set_format(&turnedInfo, GST_VIDEO_FORMAT_BGRx, size.width(), size.height());
        auto turned = adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&turnedInfo), nullptr));
        GstVideoFrame dst;
        ASSERT_TRUE(gst_video_frame_map(&dst, &turnedInfo, turned.get(), GST_MAP_WRITE));
        EXPECT_TRUE(media::TurnPicture(src, dst, turn));
        EXPECT_EQ(Rows(dst), want);
        gst_video_frame_unmap(&dst);
    }
    gst_video_frame_unmap(&src);
}
