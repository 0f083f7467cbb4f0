/*
 * Decodes VP9 with 4:4:0 chroma through libvpx inside a GStreamer video decoder element and hands
 * each shown picture on as 4:4:4. PluginInit registers the element; the base class then calls
 * Start, SetFormat and HandleFrame, and Stop at the end. HandleFrame runs the codec, lets
 * EnsureOutputState negotiate when a picture's layout, size or colour differs from the last, and
 * has CopyPicture fill the output buffer. The element struct carries the codec, the input caps'
 * state and the last picture description between those calls. Setting the recorded format to
 * unknown is how the methods ask for a fresh negotiation.
 */
#include "Vp9Vertical.h"

#include "Colorimetry.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cstring>

GST_DEBUG_CATEGORY_STATIC(vp9VerticalDebug);
#define GST_CAT_DEFAULT vp9VerticalDebug

namespace {

// GObject allocates this without running a C++ constructor, so tovaro_vp9_vertical_dec_init sets
// the starting values. parent has to stay the first member: the casts to and from GstVideoDecoder
// rely on both starting at the same address.
struct TovaroVp9VerticalDec {
    GstVideoDecoder parent;
    vpx_codec_ctx_t codec;
    // TRUE while codec holds an initialised libvpx context; CloseCodec destroys the context only
    // then.
    gboolean open;
    GstVideoCodecState* input; // the input caps' state (a reference)
    // The output state set last, as the pictures gave it.
    GstVideoFormat format;
    unsigned width, height;
    vpx_color_space_t space;
    vpx_color_range_t range;
};

struct TovaroVp9VerticalDecClass {
    GstVideoDecoderClass parent;
};

GType tovaro_vp9_vertical_dec_get_type();
// The macro expects tovaro_vp9_vertical_dec_init and tovaro_vp9_vertical_dec_class_init by these
// exact names, so neither can be renamed on its own.
G_DEFINE_TYPE(TovaroVp9VerticalDec, tovaro_vp9_vertical_dec, GST_TYPE_VIDEO_DECODER)

TovaroVp9VerticalDec* Self(GstVideoDecoder* decoder)
{
    return reinterpret_cast<TovaroVp9VerticalDec*>(decoder);
}

// HandleFrame makes at most one output picture from one input buffer, which is why the caps insist
// on whole super-frames.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-vp9, chroma-format = (string) 4:4:0, alignment = (string) super-frame"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ Y444, Y444_10LE, Y444_12LE }")));

// Gives the 4:4:4 format of the same sample depth, or unknown for a layout or depth the source
// template has no format for.
GstVideoFormat FormatOf(const vpx_image_t& image)
{
    if (image.fmt == VPX_IMG_FMT_I440)
        return GST_VIDEO_FORMAT_Y444;
    if (image.fmt == VPX_IMG_FMT_I44016)
        return image.bit_depth == 10 ? GST_VIDEO_FORMAT_Y444_10LE
               : image.bit_depth == 12 ? GST_VIDEO_FORMAT_Y444_12LE
                                       : GST_VIDEO_FORMAT_UNKNOWN;
    return GST_VIDEO_FORMAT_UNKNOWN;
}

// The colour the stream's header describes, for what the caps leave
// unknown.
GstVideoColorimetry ColourOf(const vpx_image_t& image)
{
    // Zero means unknown in each of these fields. Primaries and transfer are left so, and so is
    // the matrix for a colour space not listed below.
    GstVideoColorimetry c{};
    c.range = image.range == VPX_CR_FULL_RANGE ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
    switch (image.cs) {
    case VPX_CS_BT_601:
    case VPX_CS_SMPTE_170:
        c.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
        break;
    case VPX_CS_BT_709:
        c.matrix = GST_VIDEO_COLOR_MATRIX_BT709;
        break;
    case VPX_CS_SMPTE_240:
        c.matrix = GST_VIDEO_COLOR_MATRIX_SMPTE240M;
        break;
    case VPX_CS_BT_2020:
        c.matrix = GST_VIDEO_COLOR_MATRIX_BT2020;
        break;
    case VPX_CS_SRGB:
        c.matrix = GST_VIDEO_COLOR_MATRIX_RGB;
        break;
    default:
        break;
    }
    return c;
}

// Has to run before the output frame is allocated, because the buffer is sized by the state set
// here. When a stream goes from 640x360 to 1280x720, the first larger picture negotiates new caps
// and those after it return early.
GstFlowReturn EnsureOutputState(TovaroVp9VerticalDec* self, const vpx_image_t& image)
{
    auto* decoder = GST_VIDEO_DECODER(self);
    const GstVideoFormat format = FormatOf(image);
    if (format == GST_VIDEO_FORMAT_UNKNOWN) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The VP9 stream changed to a layout this decoder does not take."),
                          ("libvpx format %d", int(image.fmt)));
        return GST_FLOW_ERROR;
    }
    // The recorded format is unknown after a start, new caps or a failed negotiation. An unknown
    // picture format has already returned above, so in those cases this test cannot match and
    // negotiation goes ahead.
    if (format == self->format && image.d_w == self->width && image.d_h == self->height && image.cs == self->space &&
        image.range == self->range)
        return GST_FLOW_OK;
    // The input state serves as the reference from which the base class copies what the picture
    // does not tell, such as frame rate and pixel aspect ratio.
    GstVideoCodecState* state =
        gst_video_decoder_set_output_state(decoder, format, image.d_w, image.d_h, self->input);
    if (!state)
        return GST_FLOW_NOT_NEGOTIATED;
    // The caps' own colour first (the container's), then the header's.
    const GstStructure* s = self->input && self->input->caps ? gst_caps_get_structure(self->input->caps, 0) : nullptr;
    GstVideoColorimetry stated{};
    // info holds some colorimetry even when the caps name none, so the field itself is looked for;
    // without it, stated stays all unknown.
    if (s && gst_structure_has_field(s, "colorimetry"))
        stated = self->input->info.colorimetry;
    // Set before the negotiation below, which makes the output caps from this info.
    state->info.colorimetry = media::WholeColorimetry(stated, ColourOf(image), format, int(image.d_w), int(image.d_h));
    gst_video_codec_state_unref(state);
    self->format = format;
    self->width = image.d_w;
    self->height = image.d_h;
    self->space = image.cs;
    self->range = image.range;
    if (!gst_video_decoder_negotiate(decoder)) {
        // Forgets the picture just recorded, so that the next one negotiates again instead of
        // passing the early return with no caps agreed.
        self->format = GST_VIDEO_FORMAT_UNKNOWN;
        return GST_PAD_IS_FLUSHING(GST_VIDEO_DECODER_SRC_PAD(decoder)) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    return GST_FLOW_OK;
}

// One output chroma row from the four stored rows around it (r[0..3],
// the nearest two in the middle), cubic: each stored row sits half way
// between the two luma rows it covers, so every output row lies a quarter
// of a stored row from the nearest one.
template <typename Sample>
void CubicRow(const Sample* const r[4], const int w[4], Sample* out, int n, int most)
{
    for (int x = 0; x < n; ++x) {
        // The weights add up to 128, so a flat area keeps its value, and 64 rounds the division by
        // 128 to the nearest.
        const int v = (w[0] * r[0][x] + w[1] * r[1][x] + w[2] * r[2][x] + w[3] * r[3][x] + 64) >> 7;
        // Negative weights can overshoot at an edge: 8-bit rows 255, 255, 255, 0 with the even
        // weights give 273, which would wrap without the clamp.
        out[x] = Sample(std::clamp(v, 0, most));
    }
}

// Luma as it is; chroma, full width, at twice its height.
void CopyPicture(const vpx_image_t& image, GstVideoFrame& frame)
{
    const bool wide = image.fmt & VPX_IMG_FMT_HIGHBITDEPTH;
    const int bytesPerSample = wide ? 2 : 1;
    // The largest sample value: 255 for 8 bits, 1023 for 10 and 4095 for 12.
    const int most = (1 << (wide ? image.bit_depth : 8)) - 1;
    // Catmull-Rom weights in 128ths, a quarter past the row before the
    // nearest (even output rows) and a quarter before the row after it
    // (odd rows).
    static constexpr int kEven[4] = {-3, 29, 111, -9};
    static constexpr int kOdd[4] = {-9, 111, 29, -3};
    for (guint plane = 0; plane < 3; ++plane) {
        auto* out = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int outStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane);
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
        const guint8* in = image.planes[plane];
        const int inStride = image.stride[plane];
        if (plane == 0) {
            // Copied row by row, since the strides of libvpx and of the output buffer may differ.
            for (int y = 0; y < rows; ++y)
                std::memcpy(out + std::ptrdiff_t(y) * outStride, in + std::ptrdiff_t(y) * inStride,
                            std::size_t(width) * bytesPerSample);
            continue;
        }
        // Rounded up for odd heights: 5 luma rows come with 3 chroma rows.
        const int chromaRows = int((image.d_h + 1) / 2);
        // Row numbers beyond the top or bottom repeat the edge row, so the four-row filter never
        // reads outside the plane.
        auto row = [&](int k) { return in + std::ptrdiff_t(std::clamp(k, 0, chromaRows - 1)) * inStride; };
        for (int y = 0; y < rows; ++y) {
            const int k = y / 2;
            // Output rows 6 and 7 both have stored row 3 as their nearest. Row 6 reads stored rows
            // 1 to 4 and row 7 reads 2 to 5, and in both row 3 gets the weight 111.
            const int first = y % 2 ? k - 1 : k - 2; // the row before the two nearest
            const guint8* r[4] = {row(first), row(first + 1), row(first + 2), row(first + 3)};
            const int* w = y % 2 ? kOdd : kEven;
            guint8* to = out + std::ptrdiff_t(y) * outStride;
            if (wide) {
                const guint16* r16[4] = {reinterpret_cast<const guint16*>(r[0]), reinterpret_cast<const guint16*>(r[1]),
                                         reinterpret_cast<const guint16*>(r[2]), reinterpret_cast<const guint16*>(r[3])};
                CubicRow(r16, w, reinterpret_cast<guint16*>(to), width, most);
            } else {
                CubicRow(r, w, to, width, most);
            }
        }
    }
}

// Does nothing when the codec is open already, so both Start and HandleFrame can call it.
gboolean OpenCodec(TovaroVp9VerticalDec* self)
{
    if (self->open)
        return TRUE;
    vpx_codec_dec_cfg_t config{};
    config.threads = 2;
    if (vpx_codec_dec_init(&self->codec, vpx_codec_vp9_dx(), &config, 0) != VPX_CODEC_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The VP9 decoder could not be started."),
                          ("%s", vpx_codec_error(&self->codec)));
        return FALSE;
    }
    self->open = TRUE;
    return TRUE;
}

void CloseCodec(TovaroVp9VerticalDec* self)
{
    if (self->open)
        vpx_codec_destroy(&self->codec);
    self->open = FALSE;
}

gboolean Start(GstVideoDecoder* decoder)
{
    Self(decoder)->format = GST_VIDEO_FORMAT_UNKNOWN;
    return OpenCodec(Self(decoder));
}

gboolean Stop(GstVideoDecoder* decoder)
{
    TovaroVp9VerticalDec* self = Self(decoder);
    CloseCodec(self);
    if (self->input)
        gst_video_codec_state_unref(self->input);
    self->input = nullptr;
    return TRUE;
}

// Keeps its own reference to the new caps' state for EnsureOutputState. The format is reset
// because new caps can state another colour for pictures that are otherwise alike. The codec stays
// open.
gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
    TovaroVp9VerticalDec* self = Self(decoder);
    if (self->input)
        gst_video_codec_state_unref(self->input);
    self->input = gst_video_codec_state_ref(state);
    self->format = GST_VIDEO_FORMAT_UNKNOWN;
    return TRUE;
}

// Each way out gives the frame up exactly once: finished when shown, dropped when it yields no
// picture, released on an error.
GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    TovaroVp9VerticalDec* self = Self(decoder);
    if (!OpenCodec(self)) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_ERROR;
    }
    GstMapInfo map;
    if (!gst_buffer_map(frame->input_buffer, &map, GST_MAP_READ)) {
        gst_video_decoder_release_frame(decoder, frame);
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The VP9 stream could not be read."), (nullptr));
        return GST_FLOW_ERROR;
    }
    const vpx_codec_err_t decoded = vpx_codec_decode(&self->codec, map.data, unsigned(map.size), nullptr, 0);
    gst_buffer_unmap(frame->input_buffer, &map);
    if (decoded != VPX_CODEC_OK) {
        // A damaged picture is left out; the stream goes on (a count of
        // them ends it, as the base class counts).
        GstFlowReturn ret = GST_FLOW_OK;
        GST_VIDEO_DECODER_ERROR(self, 1, STREAM, DECODE, ("A VP9 picture could not be decoded."),
                                ("%s", vpx_codec_error(&self->codec)), ret);
        gst_video_decoder_drop_frame(decoder, frame);
        return ret;
    }
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&self->codec, &iterator);
    if (!image) // a picture held back, shown by a later unit
        return gst_video_decoder_drop_frame(decoder, frame);
    // One shown picture per super-frame: any more are not to be shown.
    while (vpx_codec_get_frame(&self->codec, &iterator)) {
    }
    if (const GstFlowReturn ret = EnsureOutputState(self, *image); ret != GST_FLOW_OK) {
        gst_video_decoder_release_frame(decoder, frame);
        return ret;
    }
    if (const GstFlowReturn ret = gst_video_decoder_allocate_output_frame(decoder, frame); ret != GST_FLOW_OK) {
        gst_video_decoder_release_frame(decoder, frame);
        return ret;
    }
    // This is a new reference, to be given back on both outcomes of the mapping; the mapped frame
    // keeps its own copy of the info.
    GstVideoCodecState* state = gst_video_decoder_get_output_state(decoder);
    GstVideoFrame out;
    const gboolean mapped = gst_video_frame_map(&out, &state->info, frame->output_buffer, GST_MAP_WRITE);
    gst_video_codec_state_unref(state);
    if (!mapped) {
        gst_video_decoder_release_frame(decoder, frame);
        GST_ELEMENT_ERROR(self, CORE, FAILED, ("A decoded VP9 picture could not be written."), (nullptr));
        return GST_FLOW_ERROR;
    }
    CopyPicture(*image, out);
    gst_video_frame_unmap(&out);
    return gst_video_decoder_finish_frame(decoder, frame);
}

void tovaro_vp9_vertical_dec_class_init(TovaroVp9VerticalDecClass* klass)
{
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "VP9 4:4:0 decoder (libvpx)", "Codec/Decoder/Video",
                                          "Decodes VP9 with 4:4:0 chroma into 4:4:4", "Tovaro");
    auto* video = GST_VIDEO_DECODER_CLASS(klass);
    video->start = &Start;
    video->stop = &Stop;
    video->set_format = &SetFormat;
    video->handle_frame = &HandleFrame;
}

void tovaro_vp9_vertical_dec_init(TovaroVp9VerticalDec* self)
{
    auto* decoder = GST_VIDEO_DECODER(self);
    // Input arrives as whole units, so the class needs no parse method.
    gst_video_decoder_set_packetized(decoder, TRUE);
    // Buffers that come before any caps are refused, so SetFormat has run by the time HandleFrame
    // is called.
    gst_video_decoder_set_needs_format(decoder, TRUE);
    gst_video_decoder_set_use_default_pad_acceptcaps(decoder, TRUE);
    // Caps are checked against the sink template alone, which keeps other VP9 layouts out.
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(decoder));
    self->open = FALSE;
    self->input = nullptr;
    self->format = GST_VIDEO_FORMAT_UNKNOWN;
}

// The debug category is set up first, since the element's error messages are logged through it.
gboolean PluginInit(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(vp9VerticalDebug, media::kVp9VerticalDecoderName, 0, "VP9 4:4:0 decoder over libvpx");
    // Ranked above the other VP9 decoders, which take these streams and
    // then fail, once they are ranked (MediaClasses.cpp).
    return gst_element_register(plugin, media::kVp9VerticalDecoderName, GST_RANK_PRIMARY,
                                tovaro_vp9_vertical_dec_get_type());
}

} // namespace

namespace media {

// GStreamer calls PluginInit from within this call, and a failure there comes back as false.
bool RegisterVp9VerticalDecoder()
{
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tovarovp9440",
                                      "VP9 with 4:4:0 chroma through libvpx, inside Tovaro", &PluginInit, "0.1",
                                      "LGPL", "tovaro", "Tovaro", "");
}

} // namespace media
