#include "PictureTurn.h"

#include <memory>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace media {

namespace {

// Where the pixel at (x, y) of the turned picture comes from in a source of
// sw x sh: sx = ax*x + bx*y + cx, sy = ay*x + by*y + cy.
struct SourceOf {
    int ax, bx, cx;
    int ay, by, cy;
};

bool sourceOf(GstVideoOrientationMethod turn, int sw, int sh, SourceOf& m)
{
    switch (turn) {
    case GST_VIDEO_ORIENTATION_IDENTITY:
        m = {1, 0, 0, 0, 1, 0};
        return true;
    case GST_VIDEO_ORIENTATION_90R: // the bottom-left corner comes to the top-left
        m = {0, 1, 0, -1, 0, sh - 1};
        return true;
    case GST_VIDEO_ORIENTATION_180:
        m = {-1, 0, sw - 1, 0, -1, sh - 1};
        return true;
    case GST_VIDEO_ORIENTATION_90L: // the top-right corner comes to the top-left
        m = {0, -1, sw - 1, 1, 0, 0};
        return true;
    case GST_VIDEO_ORIENTATION_HORIZ:
        m = {-1, 0, sw - 1, 0, 1, 0};
        return true;
    case GST_VIDEO_ORIENTATION_VERT:
        m = {1, 0, 0, 0, -1, sh - 1};
        return true;
    case GST_VIDEO_ORIENTATION_UL_LR: // mirrored across the top-left to bottom-right diagonal
        m = {0, 1, 0, 1, 0, 0};
        return true;
    case GST_VIDEO_ORIENTATION_UR_LL: // mirrored across the other diagonal
        m = {0, -1, sw - 1, -1, 0, sh - 1};
        return true;
    default:
        return false;
    }
}

} // namespace

bool SwapsSides(GstVideoOrientationMethod turn)
{
    return turn == GST_VIDEO_ORIENTATION_90R || turn == GST_VIDEO_ORIENTATION_90L ||
           turn == GST_VIDEO_ORIENTATION_UL_LR || turn == GST_VIDEO_ORIENTATION_UR_LL;
}

QSize TurnedSize(QSize size, GstVideoOrientationMethod turn)
{
    return SwapsSides(turn) ? size.transposed() : size;
}

bool TurnPicture(const GstVideoFrame& src, GstVideoFrame& dst, GstVideoOrientationMethod turn)
{
    const int sw = GST_VIDEO_FRAME_WIDTH(&src);
    const int sh = GST_VIDEO_FRAME_HEIGHT(&src);
    const int dw = GST_VIDEO_FRAME_WIDTH(&dst);
    const int dh = GST_VIDEO_FRAME_HEIGHT(&dst);
    SourceOf m;
    if (GST_VIDEO_FRAME_COMP_PSTRIDE(&src, 0) != 4 || GST_VIDEO_FRAME_COMP_PSTRIDE(&dst, 0) != 4 ||
        QSize(dw, dh) != TurnedSize(QSize(sw, sh), turn) || !sourceOf(turn, sw, sh, m))
        return false;

    const auto* in = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&src, 0));
    auto* out = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&dst, 0));
    const std::ptrdiff_t inStride = GST_VIDEO_FRAME_PLANE_STRIDE(&src, 0);
    const std::ptrdiff_t outStride = GST_VIDEO_FRAME_PLANE_STRIDE(&dst, 0);
    // Along a row of the turned picture the source moves by a fixed step.
    const std::ptrdiff_t step = m.ay * inStride + m.ax * 4;
    for (int y = 0; y < dh; ++y) {
        const std::uint8_t* from = in + std::ptrdiff_t(m.by * y + m.cy) * inStride + std::ptrdiff_t(m.bx * y + m.cx) * 4;
        std::uint8_t* to = out + std::ptrdiff_t(y) * outStride;
        for (int x = 0; x < dw; ++x, from += step, to += 4)
            std::memcpy(to, from, 4);
    }
    return true;
}

bool Interlaced(const GstVideoInfo& in, GstBuffer* frame)
{
    switch (GST_VIDEO_INFO_INTERLACE_MODE(&in)) {
    case GST_VIDEO_INTERLACE_MODE_INTERLEAVED:
        return true;
    case GST_VIDEO_INTERLACE_MODE_MIXED:
        return GST_BUFFER_FLAG_IS_SET(frame, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    default:
        return false;
    }
}

GstRef<GstSample> DrawStill(const GstVideoInfo& woven, GstBuffer* frame, const GstSegment* segment, QSize shown,
                            GstVideoOrientationMethod turn, GstCaps* caps, bool deinterlace)
{
    // The top field alone is read as a picture of half the height (every
    // other row of each plane); the scaler doubles it again, as a linear
    // deinterlacer does.
    const bool topField = deinterlace && Interlaced(woven, frame) && GST_VIDEO_INFO_HEIGHT(&woven) >= 2;
    GstVideoInfo in = woven;
    if (topField) {
        gst_video_info_set_format(&in, GST_VIDEO_INFO_FORMAT(&woven), GST_VIDEO_INFO_WIDTH(&woven),
                                  GST_VIDEO_INFO_HEIGHT(&woven) / 2);
        in.colorimetry = woven.colorimetry;
        in.chroma_site = woven.chroma_site;
        in.par_n = woven.par_n;
        in.par_d = woven.par_d;
        in.fps_n = woven.fps_n;
        in.fps_d = woven.fps_d;
    }
    const QSize before = TurnedSize(shown, turn); // a turn undoes its own swap
    GstVideoInfo scaled;
    gst_video_info_set_interlaced_format(&scaled, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_INFO_INTERLACE_MODE(&in),
                                         before.width(), before.height());
    // The converter changes neither rate nor interlacing: both must be the
    // input's.
    GST_VIDEO_INFO_FPS_N(&scaled) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&scaled) = GST_VIDEO_INFO_FPS_D(&in);
    GstVideoInfo upright;
    gst_video_info_set_format(&upright, GST_VIDEO_FORMAT_BGRx, shown.width(), shown.height());

    struct ConverterFree {
        void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
    };
    std::unique_ptr<GstVideoConverter, ConverterFree> converter(
        gst_video_converter_new(const_cast<GstVideoInfo*>(&in), &scaled, nullptr));
    if (!converter)
        return {};
    auto converted = adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&scaled), nullptr));
    GstVideoFrame src, dst;
    if (!gst_video_frame_map(&src, const_cast<GstVideoInfo*>(&woven), frame, GST_MAP_READ))
        return {};
    // The rows as mapped (a buffer's video meta has the last word on its
    // strides), every other one for a field.
    GstVideoFrame read = src;
    if (topField) {
        // A field is a picture of its own: the converter scales a frame
        // flagged interlaced field by field.
        read.flags = GstVideoFrameFlags(read.flags & ~(GST_VIDEO_FRAME_FLAG_INTERLACED | GST_VIDEO_FRAME_FLAG_TFF |
                                                       GST_VIDEO_FRAME_FLAG_RFF | GST_VIDEO_FRAME_FLAG_ONEFIELD));
        read.info.interlace_mode = in.interlace_mode;
        read.info.height = in.height;
        for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&read); ++plane)
            read.info.stride[plane] *= 2;
    }
    const bool mapped = gst_video_frame_map(&dst, &scaled, converted.get(), GST_MAP_WRITE);
    if (mapped) {
        gst_video_converter_frame(converter.get(), &read, &dst);
        gst_video_frame_unmap(&dst);
    }
    gst_video_frame_unmap(&src);
    if (!mapped)
        return {};

    // The still is the same picture: it keeps the frame's times.
    gst_buffer_copy_into(converted.get(), frame, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
    if (turn == GST_VIDEO_ORIENTATION_IDENTITY)
        return adopt(gst_sample_new(converted.get(), caps, segment, nullptr));
    auto result = adopt(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&upright), nullptr));
    gst_buffer_copy_into(result.get(), frame, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
    if (!gst_video_frame_map(&src, &scaled, converted.get(), GST_MAP_READ))
        return {};
    bool turned = gst_video_frame_map(&dst, &upright, result.get(), GST_MAP_WRITE);
    if (turned) {
        turned = TurnPicture(src, dst, turn);
        gst_video_frame_unmap(&dst);
    }
    gst_video_frame_unmap(&src);
    if (!turned)
        return {};
    return adopt(gst_sample_new(result.get(), caps, segment, nullptr));
}


} // namespace media
