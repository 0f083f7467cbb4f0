// The tone mapper's output as the chain downstream takes it: HDR in BGRx
// where RGB is taken, else in 10-bit 4:2:0 stated as BT.709, the two the
// same picture; SDR passes through untouched. The picture is wider than a
// span of the row passes and of odd width and height.
#include "ToneMap.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr const char* kSize = "width=301,height=23";

struct Output {
    std::string format;
    GstVideoColorimetry colorimetry{};
    bool passthrough = false;
    std::array<double, 3> meanBgr{}; // 0-255, after videoconvert to BGRx where needed
};

// One picture of videotestsrc's colour ramp in `in` caps through the tone
// mapper, the caps downstream taking only `out`.
Output MapOnce(const std::string& in, const std::string& out)
{
    gst_init(nullptr, nullptr);
    media::RegisterToneMap();
    const std::string description = "videotestsrc num-buffers=1 pattern=colors ! " + in + "," + kSize +
                                    " ! tovarotonemap name=map ! " + out +
                                    " ! tee name=t ! queue ! appsink name=plain t. ! queue ! videoconvert ! "
                                    "video/x-raw,format=BGRx ! appsink name=bgrx";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    Output o;
    if (!pipeline) {
        ADD_FAILURE() << (error ? error->message : "no pipeline");
        g_clear_error(&error);
        return o;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstElement* plain = gst_bin_get_by_name(GST_BIN(pipeline), "plain");
    GstElement* bgrx = gst_bin_get_by_name(GST_BIN(pipeline), "bgrx");
    GstElement* map = gst_bin_get_by_name(GST_BIN(pipeline), "map");
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(plain), 30 * GST_SECOND);
    GstSample* converted = gst_app_sink_try_pull_sample(GST_APP_SINK(bgrx), 30 * GST_SECOND);
    if (sample && converted) {
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        o.format = gst_structure_get_string(s, "format");
        const char* colorimetry = gst_structure_get_string(s, "colorimetry");
        if (colorimetry)
            gst_video_colorimetry_from_string(&o.colorimetry, colorimetry);
        o.passthrough = gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(map));
        GstVideoInfo info;
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(converted)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(converted), GST_MAP_READ)) {
            const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
            for (int y = 0; y < height; ++y) {
                const guint8* row = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                                    std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        o.meanBgr[c] += row[4 * x + c];
            }
            for (double& m : o.meanBgr)
                m /= double(width) * height;
            gst_video_frame_unmap(&frame);
        }
    } else {
        ADD_FAILURE() << "no picture came out of " << description;
    }
    if (sample)
        gst_sample_unref(sample);
    if (converted)
        gst_sample_unref(converted);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(map);
    gst_object_unref(bgrx);
    gst_object_unref(plain);
    gst_object_unref(pipeline);
    return o;
}

constexpr const char* kPq = "video/x-raw,format=I420_10LE,colorimetry=bt2100-pq";
constexpr const char* kHlg = "video/x-raw,format=I420_10LE,colorimetry=bt2100-hlg";
constexpr const char* kAny = "video/x-raw";
constexpr const char* kYuv = "video/x-raw,format=I420_10LE";

struct HdrCase {
    const char* name;
    const char* in;
};

void PrintTo(const HdrCase& c, std::ostream* os)
{
    *os << c.name;
}

class HdrOut : public ::testing::TestWithParam<HdrCase> {};

TEST_P(HdrOut, InBgrxWhereTakenElseAsBt709InItsOwnFormatTheSamePicture)
{
    const Output rgb = MapOnce(GetParam().in, kAny);
    EXPECT_EQ(rgb.format, "BGRx");
    EXPECT_FALSE(rgb.passthrough);

    const Output yuv = MapOnce(GetParam().in, kYuv);
    EXPECT_EQ(yuv.format, "I420_10LE");
    EXPECT_FALSE(yuv.passthrough);
    EXPECT_EQ(yuv.colorimetry.transfer, GST_VIDEO_TRANSFER_BT709);
    EXPECT_EQ(yuv.colorimetry.primaries, GST_VIDEO_COLOR_PRIMARIES_BT709);
    EXPECT_EQ(yuv.colorimetry.matrix, GST_VIDEO_COLOR_MATRIX_BT709);

    // The same picture either way: the 4:2:0 one differs by its chroma,
    // taken from each 2x2 block's mean and spread again by videoconvert
    // (measured: blue 1.4-1.9 levels of 255 off on this ramp's hard edges,
    // the others within 1), not by a channel swapped or lost.
    const Output plain = MapOnce(std::string(kYuv) + ",colorimetry=bt2020-10", kAny);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(yuv.meanBgr[c], rgb.meanBgr[c], 3.0) << "channel " << c;
        // And tone-mapped, far from the same code values shown as SDR.
        EXPECT_GT(std::abs(rgb.meanBgr[c] - plain.meanBgr[c]), 3.0) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(ToneMap, HdrOut, ::testing::Values(HdrCase{"Pq", kPq}, HdrCase{"Hlg", kHlg}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToneMapSdr, PassesThroughUntouched)
{
    const Output o = MapOnce(std::string(kYuv) + ",colorimetry=bt2020-10", kAny);
    EXPECT_EQ(o.format, "I420_10LE");
    EXPECT_TRUE(o.passthrough);
    EXPECT_EQ(o.colorimetry.transfer, GST_VIDEO_TRANSFER_BT2020_10);
}

} // namespace
