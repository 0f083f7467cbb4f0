#include "Dav1dDecoder.h"

#include "Colorimetry.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

#include <dav1d/dav1d.h>

#include <algorithm>
#include <cstring>

GST_DEBUG_CATEGORY_STATIC(dav1dDebug);
#define GST_CAT_DEFAULT dav1dDebug

namespace {

// dav1d's threads and the pictures in flight at once. One shown picture
// comes out per temporal unit taken in, so every picture waits for
// kFrameDelay - 1 units after it: an exact seek decodes that many pictures
// past its target before its picture comes out. Two pictures decoding side
// by side on two threads cost the least CPU of what was measured (1080p30,
// 20 s played: 8.96 CPU s against 9.79 with 4 threads and 10.03 with 8 at
// the same delay, 9.56 with 4 threads and a delay of 3; 2160p30 kept up
// with no picture dropped), and take a third off an exact seek against no
// frame threads (to frame 249 of a 250-picture group: 0.8 s against 1.24 s;
// with 4 threads and a delay of 3, 0.6 s).
constexpr int kThreads = 2;
constexpr int kFrameDelay = 2;

struct TovaroDav1dDec {
    GstVideoDecoder parent;
    Dav1dContext* context;
    GstVideoCodecState* input; // the input caps' state (a reference), for the output state
    GstBuffer* config;         // the sequence header of the caps (av1C's configOBUs), or null
    gboolean configDue;        // config goes to dav1d before the next unit (after start and each flush)
    // The output state set last, as the pictures gave it.
    GstVideoFormat format;
    int width, height;
    Dav1dPixelLayout layout;
    gboolean haveColour;
    Dav1dSequenceHeader colour; // whose colour it carries
};

struct TovaroDav1dDecClass {
    GstVideoDecoderClass parent;
};

GType tovaro_dav1d_dec_get_type();
G_DEFINE_TYPE(TovaroDav1dDec, tovaro_dav1d_dec, GST_TYPE_VIDEO_DECODER)

TovaroDav1dDec* Self(GstVideoDecoder* decoder)
{
    return reinterpret_cast<TovaroDav1dDec*>(decoder);
}

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-av1, stream-format = (string) obu-stream, alignment = (string) tu"));

#define DAV1D_FORMATS "{ I420, I420_10LE, I420_12LE, Y42B, I422_10LE, I422_12LE, Y444, Y444_10LE, Y444_12LE }"
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE(DAV1D_FORMATS)));

// dav1d's own messages go to GStreamer's log, not to standard error.
void LogFromDav1d(void* cookie, const char* format, va_list args)
{
    if (gst_debug_category_get_threshold(dav1dDebug) < GST_LEVEL_DEBUG)
        return;
    gst_debug_log_valist(dav1dDebug, GST_LEVEL_DEBUG, __FILE__, "dav1d", __LINE__, G_OBJECT(cookie), format, args);
}

// The raw format of a picture: 4:2:0, 4:2:2 or 4:4:4 in 8, 10 or 12 bits
// (dav1d keeps more than 8 bits in the low bits of 16-bit words, as the _LE
// formats do). Monochrome pictures are given as 4:2:0 with grey chroma.
GstVideoFormat FormatOf(const Dav1dPictureParameters& p)
{
    static constexpr GstVideoFormat formats[3][3] = {
        {GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_I420_10LE, GST_VIDEO_FORMAT_I420_12LE},
        {GST_VIDEO_FORMAT_Y42B, GST_VIDEO_FORMAT_I422_10LE, GST_VIDEO_FORMAT_I422_12LE},
        {GST_VIDEO_FORMAT_Y444, GST_VIDEO_FORMAT_Y444_10LE, GST_VIDEO_FORMAT_Y444_12LE}};
    const int depth = p.bpc == 8 ? 0 : p.bpc == 10 ? 1 : p.bpc == 12 ? 2 : -1;
    int layout = -1;
    switch (p.layout) {
    case DAV1D_PIXEL_LAYOUT_I400:
    case DAV1D_PIXEL_LAYOUT_I420: layout = 0; break;
    case DAV1D_PIXEL_LAYOUT_I422: layout = 1; break;
    case DAV1D_PIXEL_LAYOUT_I444: layout = 2; break;
    }
    return depth < 0 || layout < 0 ? GST_VIDEO_FORMAT_UNKNOWN : formats[layout][depth];
}

bool SameColour(const Dav1dSequenceHeader& a, const Dav1dSequenceHeader& b)
{
    return a.pri == b.pri && a.trc == b.trc && a.mtrx == b.mtrx && a.chr == b.chr && a.color_range == b.color_range;
}

// The colour of the output: what the input caps state (the container's),
// then for what they leave unknown what the sequence header states (the
// range always, matrix, transfer and primaries where it describes them: 2
// is "unspecified" in each), and for the rest GStreamer's default for the
// format and size. Complete, since GStreamer takes colorimetry with any
// part unknown for none at all, and a full range would then be shown as a
// limited one. Where 4:2:0 chroma sits, likewise.
void TakeColour(GstVideoInfo& info, const GstVideoCodecState* input, const Dav1dSequenceHeader& seq)
{
    const GstStructure* s = input && input->caps ? gst_caps_get_structure(input->caps, 0) : nullptr;
    GstVideoColorimetry c{};
    if (s && gst_structure_has_field(s, "colorimetry"))
        c = input->info.colorimetry;
    if (c.range == GST_VIDEO_COLOR_RANGE_UNKNOWN)
        c.range = seq.color_range ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
    if (c.matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN && seq.mtrx != DAV1D_MC_UNKNOWN)
        c.matrix = gst_video_color_matrix_from_iso(seq.mtrx);
    if (c.transfer == GST_VIDEO_TRANSFER_UNKNOWN && seq.trc != DAV1D_TRC_UNKNOWN)
        c.transfer = gst_video_transfer_function_from_iso(seq.trc);
    if (c.primaries == GST_VIDEO_COLOR_PRIMARIES_UNKNOWN && seq.pri != DAV1D_COLOR_PRI_UNKNOWN)
        c.primaries = gst_video_color_primaries_from_iso(seq.pri);
    info.colorimetry = media::WholeColorimetry(c, GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_INFO_WIDTH(&info),
                                               GST_VIDEO_INFO_HEIGHT(&info));
    if ((!s || !gst_structure_has_field(s, "chroma-site")) && seq.layout == DAV1D_PIXEL_LAYOUT_I420) {
        if (seq.chr == DAV1D_CHR_VERTICAL)
            info.chroma_site = GST_VIDEO_CHROMA_SITE_MPEG2;
        else if (seq.chr == DAV1D_CHR_COLOCATED)
            info.chroma_site = GST_VIDEO_CHROMA_SITE_COSITED;
    }
}

// The output state for this picture, set again only when its format, size
// or colour differ from the last one's.
GstFlowReturn EnsureOutputState(TovaroDav1dDec* self, const Dav1dPicture& picture)
{
    auto* decoder = GST_VIDEO_DECODER(self);
    const GstVideoFormat format = FormatOf(picture.p);
    if (format == GST_VIDEO_FORMAT_UNKNOWN) {
        GST_ELEMENT_ERROR(self, STREAM, NOT_IMPLEMENTED, ("AV1 pictures of %d bits per component are not supported.",
                                                          picture.p.bpc), (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const bool sameColour = self->haveColour && SameColour(self->colour, *picture.seq_hdr);
    if (format == self->format && picture.p.w == self->width && picture.p.h == self->height &&
        picture.p.layout == self->layout && sameColour)
        return GST_FLOW_OK;
    GST_INFO_OBJECT(self, "output %s %dx%d", gst_video_format_to_string(format), picture.p.w, picture.p.h);
    GstVideoCodecState* state =
        gst_video_decoder_set_output_state(decoder, format, picture.p.w, picture.p.h, self->input);
    if (!state)
        return GST_FLOW_NOT_NEGOTIATED;
    TakeColour(state->info, self->input, *picture.seq_hdr);
    gst_video_codec_state_unref(state);
    self->format = format;
    self->width = picture.p.w;
    self->height = picture.p.h;
    self->layout = picture.p.layout;
    self->colour = *picture.seq_hdr;
    self->haveColour = TRUE;
    if (!gst_video_decoder_negotiate(decoder)) {
        self->format = GST_VIDEO_FORMAT_UNKNOWN; // try again with the next picture
        return GST_PAD_IS_FLUSHING(GST_VIDEO_DECODER_SRC_PAD(decoder)) ? GST_FLOW_FLUSHING
                                                                         : GST_FLOW_NOT_NEGOTIATED;
    }
    return GST_FLOW_OK;
}

// The picture's planes into the output frame, row by row: dav1d's strides
// are its own (rounded up for its SIMD code), the frame's are the
// negotiated pool's. A monochrome picture gets chroma of mid grey.
void CopyPicture(const Dav1dPicture& picture, GstVideoFrame& frame)
{
    const int bytesPerSample = picture.p.bpc > 8 ? 2 : 1;
    const bool grey = picture.p.layout == DAV1D_PIXEL_LAYOUT_I400;
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        auto* out = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int outStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const int rowBytes = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane) * bytesPerSample;
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
        if (plane > 0 && grey) {
            const guint16 middle = guint16(1u << (picture.p.bpc - 1));
            for (int y = 0; y < rows; ++y) {
                guint8* row = out + std::ptrdiff_t(y) * outStride;
                if (bytesPerSample == 1)
                    std::memset(row, middle, rowBytes);
                else
                    std::fill_n(reinterpret_cast<guint16*>(row), rowBytes / 2, middle);
            }
            continue;
        }
        const auto* in = static_cast<const guint8*>(picture.data[plane]);
        const std::ptrdiff_t inStride = picture.stride[plane > 0 ? 1 : 0];
        for (int y = 0; y < rows; ++y)
            std::memcpy(out + std::ptrdiff_t(y) * outStride, in + y * inStride, rowBytes);
    }
}

// Frames taken in before this one that gave no picture (dav1d gives the
// pictures in the order of their units; a unit it refused gives none) leave
// the base class's list unshown.
void ReleaseEarlierFrames(GstVideoDecoder* decoder, guint32 number)
{
    GList* frames = gst_video_decoder_get_frames(decoder);
    for (GList* l = frames; l; l = l->next) {
        auto* frame = static_cast<GstVideoCodecFrame*>(l->data);
        if (frame->system_frame_number < number) {
            GST_DEBUG_OBJECT(decoder, "frame %u gave no picture", frame->system_frame_number);
            gst_video_decoder_release_frame(decoder, gst_video_codec_frame_ref(frame));
        }
    }
    g_list_free_full(frames, reinterpret_cast<GDestroyNotify>(gst_video_codec_frame_unref));
}

// Whether the frame ends before the output segment starts, so that the
// base class would clip it away whole (an exact seek decodes from the key
// frame before its target): such a frame is finished without a copy. Only
// while the segment going out is the one coming in: after a flush the new
// segment goes out with the first picture, which is copied.
// A frame without a duration (Matroska states none for most blocks) lasts
// a frame at the stream's rate, as the base class reckons it.
bool BeforeSegment(GstVideoDecoder* decoder, const GstVideoCodecFrame* frame, const GstVideoCodecState* input)
{
    const GstSegment& segment = decoder->output_segment;
    GstClockTime duration = frame->duration;
    if (!GST_CLOCK_TIME_IS_VALID(duration) && input && input->info.fps_n > 0 && input->info.fps_d > 0)
        duration = gst_util_uint64_scale(GST_SECOND, input->info.fps_d, input->info.fps_n);
    return segment.format == GST_FORMAT_TIME && segment.rate > 0 &&
           gst_segment_is_equal(&segment, &decoder->input_segment) && GST_CLOCK_TIME_IS_VALID(frame->pts) &&
           GST_CLOCK_TIME_IS_VALID(duration) && GST_CLOCK_TIME_IS_VALID(segment.start) &&
           frame->pts + duration <= segment.start;
}

// One picture from dav1d: out downstream, to the frame it was decoded for.
// Takes the picture's reference.
GstFlowReturn PushPicture(TovaroDav1dDec* self, Dav1dPicture& picture)
{
    auto* decoder = GST_VIDEO_DECODER(self);
    const auto number = guint32(picture.m.offset);
    ReleaseEarlierFrames(decoder, number);
    GstVideoCodecFrame* frame = gst_video_decoder_get_frame(decoder, int(number));
    if (!frame) {
        GST_WARNING_OBJECT(self, "a picture for frame %u, which is gone", number);
        dav1d_picture_unref(&picture);
        return GST_FLOW_OK;
    }
    GstFlowReturn ret = EnsureOutputState(self, picture);
    if (ret != GST_FLOW_OK) {
        gst_video_decoder_release_frame(decoder, frame);
    } else if (GST_VIDEO_CODEC_FRAME_IS_DECODE_ONLY(frame) || BeforeSegment(decoder, frame, self->input)) {
        GST_LOG_OBJECT(self, "frame %u before the segment: not copied", number);
        GST_VIDEO_CODEC_FRAME_SET_DECODE_ONLY(frame);
        ret = gst_video_decoder_finish_frame(decoder, frame);
    } else if (gst_video_decoder_get_max_decode_time(decoder, frame) < 0) {
        GST_DEBUG_OBJECT(self, "frame %u too late for the clock", number);
        ret = gst_video_decoder_drop_frame(decoder, frame);
    } else if ((ret = gst_video_decoder_allocate_output_frame(decoder, frame)) != GST_FLOW_OK) {
        gst_video_decoder_release_frame(decoder, frame);
    } else {
        GstVideoCodecState* state = gst_video_decoder_get_output_state(decoder);
        GstVideoFrame out;
        if (gst_video_frame_map(&out, &state->info, frame->output_buffer, GST_MAP_WRITE)) {
            CopyPicture(picture, out);
            gst_video_frame_unmap(&out);
            ret = gst_video_decoder_finish_frame(decoder, frame);
        } else {
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("The decoded picture could not be written out."), (nullptr));
            gst_video_decoder_release_frame(decoder, frame);
            ret = GST_FLOW_ERROR;
        }
        gst_video_codec_state_unref(state);
    }
    dav1d_picture_unref(&picture);
    return ret;
}

// dav1d failed on a unit (a damaged stream): its frame is dropped, and the
// base class's error count decides whether decoding goes on.
GstFlowReturn DecodeFailed(TovaroDav1dDec* self, int result)
{
    auto* decoder = GST_VIDEO_DECODER(self);
    Dav1dDataProps props{};
    if (dav1d_get_decode_error_data_props(self->context, &props) == 0) {
        if (GstVideoCodecFrame* frame = gst_video_decoder_get_frame(decoder, int(props.offset)))
            gst_video_decoder_drop_frame(decoder, frame);
        dav1d_data_props_unref(&props);
    }
    GstFlowReturn ret = GST_FLOW_OK;
    GST_VIDEO_DECODER_ERROR(self, 1, STREAM, DECODE, ("The AV1 stream could not be decoded."),
                            ("dav1d: %s", g_strerror(-result)), ret);
    return ret;
}

// Feeds one unit of data to dav1d, taking out a picture whenever one is
// ready. Only the first dav1d_get_picture after each dav1d_send_data is
// asked: a second one in a row drains (waits for every picture in flight).
GstFlowReturn Feed(TovaroDav1dDec* self, Dav1dData& data)
{
    GstFlowReturn ret = GST_FLOW_OK;
    bool stalled = false; // refused, and no picture came
    while (data.sz > 0 && ret == GST_FLOW_OK) {
        int result = dav1d_send_data(self->context, &data);
        if (result < 0 && result != DAV1D_ERR(EAGAIN)) {
            ret = DecodeFailed(self, result);
            break;
        }
        const bool refused = result < 0;
        if (refused && stalled) {
            // Asked for a picture, dav1d takes in all the data it holds, so
            // that it takes more: this does not happen.
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The AV1 decoder stopped taking data."), (nullptr));
            ret = GST_FLOW_ERROR;
            break;
        }
        Dav1dPicture picture{};
        result = dav1d_get_picture(self->context, &picture);
        stalled = refused && result == DAV1D_ERR(EAGAIN);
        if (result == 0)
            ret = PushPicture(self, picture);
        else if (result != DAV1D_ERR(EAGAIN))
            ret = DecodeFailed(self, result);
    }
    dav1d_data_unref(&data); // what is left when decoding stopped
    return ret;
}

// Every picture still in flight, out; dav1d then goes on with the stream
// as before. The first call after a send only takes a ready picture, so it
// is two calls that find nothing that end it.
GstFlowReturn Drain(TovaroDav1dDec* self)
{
    if (!self->context)
        return GST_FLOW_OK;
    GstFlowReturn ret = GST_FLOW_OK;
    for (int empty = 0; empty < 2 && ret == GST_FLOW_OK;) {
        Dav1dPicture picture{};
        const int result = dav1d_get_picture(self->context, &picture);
        if (result == 0) {
            ret = PushPicture(self, picture);
            empty = 0;
        } else if (result == DAV1D_ERR(EAGAIN)) {
            ++empty;
        } else {
            ret = DecodeFailed(self, result);
        }
    }
    return ret;
}

gboolean Start(GstVideoDecoder* decoder)
{
    TovaroDav1dDec* self = Self(decoder);
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = std::clamp(int(g_get_num_processors()), 1, kThreads);
    settings.max_frame_delay = std::min(kFrameDelay, settings.n_threads);
    settings.all_layers = 0; // of a scalable stream, the highest spatial layer only
    settings.logger.cookie = self;
    settings.logger.callback = &LogFromDav1d;
    if (const int result = dav1d_open(&self->context, &settings); result < 0) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The AV1 decoder could not be started."),
                          ("dav1d_open: %s", g_strerror(-result)));
        return FALSE;
    }
    GST_INFO_OBJECT(self, "dav1d %s, %d threads, frame delay %d", dav1d_version(), settings.n_threads,
                    settings.max_frame_delay);
    self->format = GST_VIDEO_FORMAT_UNKNOWN;
    self->haveColour = FALSE;
    self->configDue = TRUE;
    return TRUE;
}

gboolean Stop(GstVideoDecoder* decoder)
{
    TovaroDav1dDec* self = Self(decoder);
    if (self->context)
        dav1d_close(&self->context);
    g_clear_pointer(&self->input, gst_video_codec_state_unref);
    gst_clear_buffer(&self->config);
    self->format = GST_VIDEO_FORMAT_UNKNOWN;
    self->haveColour = FALSE;
    return TRUE;
}

// New input caps. Their codec data (av1C: four bytes, then the sequence
// header and any other configuration OBUs) goes to dav1d before the next
// unit: streams need not repeat the sequence header in band, and dav1d
// starts again only from one after each flush. A different sequence in
// band, or in new caps, changes the output state with its first picture.
gboolean SetFormat(GstVideoDecoder* decoder, GstVideoCodecState* state)
{
    TovaroDav1dDec* self = Self(decoder);
    g_clear_pointer(&self->input, gst_video_codec_state_unref);
    self->input = gst_video_codec_state_ref(state);
    gst_clear_buffer(&self->config);
    if (GstBuffer* codecData = state->codec_data) {
        guint8 head = 0;
        const gsize size = gst_buffer_get_size(codecData);
        gst_buffer_extract(codecData, 0, &head, 1);
        const gsize skip = head == 0x81 ? 4 : 0; // marker and version 1: av1C; else the OBUs alone
        if (size > skip)
            self->config = gst_buffer_copy_region(codecData, GST_BUFFER_COPY_MEMORY, skip, size - skip);
        // Only a sequence header dav1d can read is worth sending: GStreamer
        // 1.22's MP4 demuxer hands on av1C cut in the wrong place.
        GstMapInfo map;
        if (self->config && gst_buffer_map(self->config, &map, GST_MAP_READ)) {
            Dav1dSequenceHeader seq;
            const bool readable = dav1d_parse_sequence_header(&seq, map.data, map.size) == 0;
            gst_buffer_unmap(self->config, &map);
            if (!readable) {
                GST_INFO_OBJECT(self, "no sequence header in the codec data: the stream's own is used");
                gst_clear_buffer(&self->config);
            }
        }
    }
    self->configDue = TRUE;
    self->format = GST_VIDEO_FORMAT_UNKNOWN; // the output state follows the new caps too
    // The pictures held in flight are the decoder's latency.
    const GstVideoInfo& info = state->info;
    if (info.fps_n > 0 && info.fps_d > 0) {
        const GstClockTime latency = gst_util_uint64_scale_ceil(kFrameDelay * GST_SECOND, info.fps_d, info.fps_n);
        gst_video_decoder_set_latency(decoder, latency, latency);
    }
    return TRUE;
}

GstFlowReturn SendConfig(TovaroDav1dDec* self)
{
    self->configDue = FALSE;
    if (!self->config)
        return GST_FLOW_OK;
    GstMapInfo map;
    if (!gst_buffer_map(self->config, &map, GST_MAP_READ))
        return GST_FLOW_OK;
    Dav1dData data{};
    GstFlowReturn ret = GST_FLOW_OK;
    if (guint8* bytes = dav1d_data_create(&data, map.size)) {
        std::memcpy(bytes, map.data, map.size);
        data.m.offset = -1; // no frame of ours: it gives no picture
        ret = Feed(self, data);
    }
    gst_buffer_unmap(self->config, &map);
    return ret;
}

GstFlowReturn HandleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    TovaroDav1dDec* self = Self(decoder);
    if (self->configDue) {
        if (const GstFlowReturn ret = SendConfig(self); ret != GST_FLOW_OK) {
            gst_video_decoder_release_frame(decoder, frame);
            return ret;
        }
    }
    Dav1dData data{};
    GstMapInfo map;
    if (!gst_buffer_map(frame->input_buffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The AV1 stream could not be read."), (nullptr));
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_ERROR;
    }
    guint8* bytes = map.size ? dav1d_data_create(&data, map.size) : nullptr;
    if (bytes)
        std::memcpy(bytes, map.data, map.size);
    gst_buffer_unmap(frame->input_buffer, &map);
    if (!bytes) { // an empty unit, or no memory for it: nothing to decode
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_OK;
    }
    // The picture finds its frame again by the frame's number.
    data.m.offset = frame->system_frame_number;
    data.m.timestamp = GST_CLOCK_TIME_IS_VALID(frame->pts) ? gint64(frame->pts) : INT64_MIN;
    gst_video_codec_frame_unref(frame); // the base class keeps it in its list
    return Feed(self, data);
}

gboolean Flush(GstVideoDecoder* decoder)
{
    TovaroDav1dDec* self = Self(decoder);
    if (self->context)
        dav1d_flush(self->context);
    self->configDue = TRUE;
    return TRUE;
}

GstFlowReturn DrainVfunc(GstVideoDecoder* decoder)
{
    return Drain(Self(decoder));
}

GstFlowReturn Finish(GstVideoDecoder* decoder)
{
    const GstFlowReturn ret = Drain(Self(decoder));
    ReleaseEarlierFrames(decoder, G_MAXUINT32); // none is left with a picture to come
    return ret;
}

// Buffers of a downstream pool carry their own strides in video meta:
// where downstream takes such buffers, the pool is told to add it.
gboolean DecideAllocation(GstVideoDecoder* decoder, GstQuery* query)
{
    if (!GST_VIDEO_DECODER_CLASS(tovaro_dav1d_dec_parent_class)->decide_allocation(decoder, query))
        return FALSE;
    GstBufferPool* pool = nullptr;
    if (gst_query_get_n_allocation_pools(query) > 0)
        gst_query_parse_nth_allocation_pool(query, 0, &pool, nullptr, nullptr, nullptr);
    if (pool && gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr)) {
        GstStructure* config = gst_buffer_pool_get_config(pool);
        if (gst_buffer_pool_has_option(pool, GST_BUFFER_POOL_OPTION_VIDEO_META)) {
            gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
            if (!gst_buffer_pool_set_config(pool, config))
                GST_DEBUG_OBJECT(decoder, "the pool kept its configuration");
        } else {
            gst_structure_free(config);
        }
    }
    if (pool)
        gst_object_unref(pool);
    return TRUE;
}

void tovaro_dav1d_dec_class_init(TovaroDav1dDecClass* klass)
{
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "AV1 decoder (dav1d)", "Codec/Decoder/Video",
                                          "Decodes AV1 video with libdav1d", "Tovaro");
    auto* video = GST_VIDEO_DECODER_CLASS(klass);
    video->start = &Start;
    video->stop = &Stop;
    video->set_format = &SetFormat;
    video->handle_frame = &HandleFrame;
    video->flush = &Flush;
    video->drain = &DrainVfunc;
    video->finish = &Finish;
    video->decide_allocation = &DecideAllocation;
}

void tovaro_dav1d_dec_init(TovaroDav1dDec* self)
{
    auto* decoder = GST_VIDEO_DECODER(self);
    gst_video_decoder_set_packetized(decoder, TRUE);
    gst_video_decoder_set_needs_format(decoder, TRUE);
    gst_video_decoder_set_use_default_pad_acceptcaps(decoder, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(decoder));
    self->format = GST_VIDEO_FORMAT_UNKNOWN;
}

gboolean PluginInit(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(dav1dDebug, media::kDav1dDecoderName, 0, "AV1 decoder over libdav1d");
    return gst_element_register(plugin, media::kDav1dDecoderName, GST_RANK_PRIMARY, tovaro_dav1d_dec_get_type());
}

} // namespace

namespace media {

bool RegisterDav1dDecoder()
{
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "tovarodav1d",
                                      "AV1 decoding through libdav1d, inside Tovaro", &PluginInit, "0.1", "LGPL",
                                      "tovaro", "Tovaro", "");
}

} // namespace media
