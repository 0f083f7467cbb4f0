#include "VideoOutput.h"

#include "Colorimetry.h"
#include "PictureTurn.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace media {

struct VideoOutput::Shared {
    std::shared_ptr<FrameSlot> frames;
    std::shared_ptr<FrameStore> grabber; // may be null
    GstRef<GstElement> fit;              // caps filter: the shown size, before the turn
    GstRef<GstElement> flip;             // turns the picture upright
    GstRef<GstElement> deinterlacer;
    // Whether interlaced pictures are deinterlaced: the GUI thread sets it,
    // a still drawn again reads it.
    std::atomic<bool> deinterlace{true};

    // Guards everything below. The decoder's streaming thread writes the
    // frame, its format and the turn, the GUI thread the size; both set the
    // caps filter under it, so that size and turn always agree there.
    std::mutex lock;
    std::shared_ptr<const GstVideoInfo> format;
    // The latest full-size frame as decoded and its format, kept by
    // reference (no copy) for drawing it again while nothing flows.
    GstRef<GstBuffer> frame;
    std::shared_ptr<const GstVideoInfo> frameFormat;
    std::string streamId;
    // A stream's own orientation tag wins over the container's.
    std::optional<GstVideoOrientationMethod> streamTurn;
    std::optional<GstVideoOrientationMethod> globalTurn;
    GstVideoOrientationMethod turn = GST_VIDEO_ORIENTATION_IDENTITY;
    QSize size;
    // The frame last drawn as a still (its time) and the size it was drawn
    // at: the chain's own copy of that frame at an older size must not
    // replace it on screen when playback goes on.
    GstClockTime stillTime = GST_CLOCK_TIME_NONE;
    QSize stillSize;
    // The current segment, the latest picture since it began and the one
    // before it, with the count of pictures so far.
    GstSegment segment{};
    Picture last;
    Picture before;
    std::uint64_t serial = 0;
    // The grabber is fed ahead of the subtitle overlay (grabAhead).
    std::atomic<bool> grabAhead{false};
    // The subtitle overlay, once playbin has made one.
    std::mutex overlayLock;
    GstRef<GstElement> overlay;
    // The pipeline is being shut down (and may be left to do so by itself):
    // nothing it still passes reaches the window or the grabber.
    std::atomic<bool> retired{false};

    // Frames as decoded on their way from the subtitle overlay's input to
    // the tap: queues between the two hold several, and the grabber must
    // keep the one that reaches the screen, not the newest decoded.
    struct Ahead {
        GstClockTime pts;
        GstRef<GstBuffer> buffer;
        GstRef<GstCaps> caps;
    };
    std::mutex aheadLock; // guards ahead, aheadCaps and grabbedCaps
    std::deque<Ahead> ahead;
    GstRef<GstCaps> aheadCaps;
    GstRef<GstCaps> grabbedCaps;

    // On the streaming thread ahead of the overlay; at the tap.
    void keepAhead(GstBuffer* buffer);
    void grabShown(GstClockTime pts);

    void fitLocked();
    void turnLocked(GstVideoOrientationMethod to);
    void takeTags(GstEvent* event);
    void startStream(GstEvent* event);
    bool outdatedByStill(GstSample* sample);
};

namespace {

GstRef<GstCaps> displayCaps(QSize size)
{
    auto caps = adopt(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                          GST_TYPE_FRACTION, 1, 1, nullptr));
    if (!size.isEmpty()) {
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                            nullptr);
    } else {
        // No size asked for yet: the file is prerolling and the window has
        // not been told its size. The picture that comes now is replaced by
        // one drawn at the shown size as soon as that is known, so it need
        // not be large: converting a first 2160p picture to BGRx at full
        // size held an open 0.3 s longer. Small pictures pass as they are,
        // larger ones are scaled into this box keeping their shape.
        constexpr int kUnsizedWidth = 640, kUnsizedHeight = 360;
        gst_caps_set_simple(caps.get(), "width", GST_TYPE_INT_RANGE, 1, kUnsizedWidth, "height", GST_TYPE_INT_RANGE, 1,
                            kUnsizedHeight, nullptr);
    }
    return caps;
}

using SharedRef = std::shared_ptr<VideoOutput::Shared>;

void deleteShared(gpointer data)
{
    delete static_cast<SharedRef*>(data);
}

// The appsink's callbacks, on its streaming thread: the sample's frame goes
// to the slot, which tells the window.
template <GstSample* (*Pull)(GstAppSink*)>
GstFlowReturn handOver(GstAppSink* sink, gpointer data)
{
    auto sample = adopt(Pull(sink));
    auto& shared = **static_cast<SharedRef*>(data);
    if (sample && !shared.retired && !shared.outdatedByStill(sample.get()))
        shared.frames->put(sample.get());
    return GST_FLOW_OK;
}

// A colorimetry left out of the caps, or the parts of one left unknown, mean
// GStreamer's default for the picture's size: BT.709 for the decoded 1080p
// picture, BT.601 for the small one scaled from it. Left unsaid, the
// scaler takes that for a change of colour and converts every picture's
// colours while it scales (two and a half to three times the CPU of scaling
// alone, 1080p H.264 and VP9); stated whole as the default it stands for,
// it only scales. Returns the caps event that goes on.
GstEvent* StateColorimetry(GstPadProbeInfo* info)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo format;
    if (!caps || gst_caps_get_size(caps) != 1 || !gst_video_info_from_caps(&format, caps))
        return event;
    const GstVideoColorimetry whole = WholeColorimetry(format.colorimetry, GST_VIDEO_INFO_FORMAT(&format),
                                                       GST_VIDEO_INFO_WIDTH(&format), GST_VIDEO_INFO_HEIGHT(&format));
    const gchar* said = gst_structure_get_string(gst_caps_get_structure(caps, 0), "colorimetry");
    GCharPtr stated(gst_video_colorimetry_to_string(&whole));
    if (!stated || (said && g_str_equal(said, stated.get())))
        return event;
    auto restated = adopt(gst_caps_copy(caps));
    gst_caps_set_simple(restated.get(), "colorimetry", G_TYPE_STRING, stated.get(), nullptr);
    GstEvent* replaced = gst_event_new_caps(restated.get());
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
    return replaced;
}

// On the streaming thread that decoded the frame: a reference to the latest
// full-size frame and its format for the grabber and for redrawing, and the
// orientation tags, nothing more.
GstPadProbeReturn tap(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& shared = **static_cast<SharedRef*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime duration = GST_BUFFER_DURATION(buffer);
        {
            auto ref = GstRef<GstBuffer>::addRef(buffer);
            std::lock_guard guard(shared.lock);
            shared.frame = std::move(ref);
            shared.frameFormat = shared.format;
            shared.before = shared.last;
            VideoOutput::Picture& last = shared.last;
            last.serial = ++shared.serial;
            // Positions are stream time; buffers carry their container's
            // times (a transport stream's start at 1.4 s, say).
            const GstSegment& segment = shared.segment;
            const guint64 streamPts = GST_CLOCK_TIME_IS_VALID(pts) && segment.format == GST_FORMAT_TIME
                                          ? gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, pts)
                                          : pts;
            last.pts = GST_CLOCK_TIME_IS_VALID(streamPts) ? std::int64_t(streamPts) : -1;
            last.bufferPts = GST_CLOCK_TIME_IS_VALID(pts) ? std::int64_t(pts) : -1;
            last.duration = GST_CLOCK_TIME_IS_VALID(duration) ? std::int64_t(duration) : -1;
            // A picture clipped to the segment starts exactly where the
            // segment does; one that really started there cannot be told
            // from it. A segment from the stream's own start clips nothing.
            last.exact = segment.format != GST_FORMAT_TIME || pts != segment.start || segment.time == 0;
            last.afterGap = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        }
        if (shared.grabber && !shared.retired) {
            if (shared.grabAhead)
                shared.grabShown(pts);
            else
                shared.grabber->setBuffer(buffer);
        }
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        event = StateColorimetry(info);
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        auto format = std::make_shared<GstVideoInfo>();
        if (gst_video_info_from_caps(format.get(), caps)) {
            std::lock_guard guard(shared.lock);
            shared.format = std::move(format);
        }
        if (shared.grabber && !shared.grabAhead)
            shared.grabber->setCaps(caps);
        break;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        std::lock_guard guard(shared.lock);
        gst_segment_copy_into(segment, &shared.segment);
        // The picture from before a seek is no longer the one on screen.
        shared.last = VideoOutput::Picture{};
        shared.before = VideoOutput::Picture{};
        break;
    }
    case GST_EVENT_TAG:
        shared.takeTags(event);
        break;
    case GST_EVENT_STREAM_START:
        shared.startStream(event);
        break;
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

// On whichever thread asks. Our chain takes pictures of any size and format
// and fits them to the screen itself; asked for its caps, the scaler would
// put the shown size first, and the converter playbin places ahead of us
// would then scale every picture down before it reaches the tap, the
// grabber and the redraw of a still. Saying "any raw video" keeps the
// pictures as decoded up to here.
GstPadProbeReturn anyRawVideo(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!query || GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* filter = nullptr;
    gst_query_parse_caps(query, &filter);
    auto any = adopt(gst_caps_new_empty_simple("video/x-raw"));
    if (filter) {
        auto both = adopt(gst_caps_intersect_full(filter, any.get(), GST_CAPS_INTERSECT_FIRST));
        gst_query_set_caps_result(query, both.get());
    } else {
        gst_query_set_caps_result(query, any.get());
    }
    return GST_PAD_PROBE_HANDLED;
}

// On the streaming thread ahead of the subtitle overlay: the grabber's
// frame and format, as decoded.
GstPadProbeReturn grabTap(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& shared = **static_cast<SharedRef*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        shared.keepAhead(GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        std::lock_guard guard(shared.aheadLock);
        shared.aheadCaps = GstRef<GstCaps>::addRef(caps);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        // A seek's segment: what was on its way was flushed before it.
        std::lock_guard guard(shared.aheadLock);
        shared.ahead.clear();
    }
    return GST_PAD_PROBE_OK;
}

// How late a picture may come to the sink and still be shown rather than
// dropped: at 20 ms, with the decoder then leaving out pictures to catch
// up, 2160p30 on two busy processors lost pictures a moment's delay would
// have shown (measured in docs/ARCHITECTURE.md, "Choices on record").
constexpr GstClockTimeDiff kLateShownNs = 80 * GST_MSECOND;

// On the sink's streaming thread, on the QoS reports it sends upstream: a
// picture shown late by less than the sink's own bound counts as on time
// for the scaler, the converter and the decoder, which would otherwise
// leave out the pictures after it to catch up.
GstPadProbeReturn lateShown(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_QOS)
        return GST_PAD_PROBE_OK;
    GstQOSType type;
    gdouble proportion = 1.0;
    GstClockTimeDiff late = 0;
    GstClockTime timestamp = GST_CLOCK_TIME_NONE;
    gst_event_parse_qos(event, &type, &proportion, &late, &timestamp);
    if (late <= 0 || late > kLateShownNs)
        return GST_PAD_PROBE_OK;
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_qos(type, proportion, 0, timestamp);
    return GST_PAD_PROBE_OK;
}

} // namespace

void VideoOutput::Shared::keepAhead(GstBuffer* buffer)
{
    // More than the queues between overlay and tap ever hold; a bound for
    // frames the overlay dropped without a flush.
    constexpr std::size_t kMostAhead = 64;
    std::lock_guard guard(aheadLock);
    if (!aheadCaps)
        return;
    if (ahead.size() == kMostAhead)
        ahead.pop_front();
    ahead.push_back({GST_BUFFER_PTS(buffer), GstRef<GstBuffer>::addRef(buffer), aheadCaps});
}

void VideoOutput::Shared::grabShown(GstClockTime pts)
{
    // The overlay keeps each frame's time: the one reaching the tap is the
    // one decoded with the same time. Those before it will never be shown.
    Ahead found;
    {
        std::lock_guard guard(aheadLock);
        while (!ahead.empty() && GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(ahead.front().pts) &&
               ahead.front().pts < pts)
            ahead.pop_front();
        if (ahead.empty() || (GST_CLOCK_TIME_IS_VALID(pts) && ahead.front().pts != pts))
            return;
        found = std::move(ahead.front());
        ahead.pop_front();
        if (found.caps.get() == grabbedCaps.get())
            found.caps.reset();
        else
            grabbedCaps = found.caps;
    }
    if (found.caps)
        grabber->setCaps(found.caps.get());
    grabber->setBuffer(found.buffer.get());
}

void VideoOutput::Shared::fitLocked()
{
    // The caps filter comes before the turn: it asks for the size the
    // picture has before it is turned upright.
    g_object_set(fit.get(), "caps", displayCaps(TurnedSize(size, turn)).get(), nullptr);
}

void VideoOutput::Shared::turnLocked(GstVideoOrientationMethod to)
{
    if (to == turn)
        return;
    turn = to;
    // Set here rather than left to videoflip's own reading of the tags, so
    // that the chain, the caps filter, a redrawn still and the aspect the
    // window letterboxes by agree on one turn.
    g_object_set(flip.get(), "video-direction", to, nullptr);
    fitLocked();
}

void VideoOutput::Shared::takeTags(GstEvent* event)
{
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    std::optional<GstVideoOrientationMethod> stated;
    if (GstVideoOrientationMethod method; gst_video_orientation_from_tag(tags, &method))
        stated = method;
    std::lock_guard guard(lock);
    // Each tag event carries the whole list for its scope: a list without
    // the orientation means there is none (any more).
    (gst_tag_list_get_scope(tags) == GST_TAG_SCOPE_STREAM ? streamTurn : globalTurn) = stated;
    turnLocked(streamTurn.value_or(globalTurn.value_or(GST_VIDEO_ORIENTATION_IDENTITY)));
}

void VideoOutput::Shared::startStream(GstEvent* event)
{
    const gchar* id = nullptr;
    gst_event_parse_stream_start(event, &id);
    std::lock_guard guard(lock);
    if (id && streamId == id)
        return;
    // A new stream brings its own tags.
    streamId = id ? id : "";
    streamTurn.reset();
    globalTurn.reset();
    turnLocked(GST_VIDEO_ORIENTATION_IDENTITY);
}

bool VideoOutput::Shared::outdatedByStill(GstSample* sample)
{
    const GstClockTime time = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
    std::lock_guard guard(lock);
    if (!GST_CLOCK_TIME_IS_VALID(stillTime))
        return false;
    if (time != stillTime) {
        stillTime = GST_CLOCK_TIME_NONE;
        return false;
    }
    // Going from paused to playing, the sink presents the frame it held at
    // the size it was made for, which the still has replaced already.
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0, height = 0;
    return gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) &&
           QSize(width, height) != stillSize;
}

std::unique_ptr<VideoOutput> VideoOutput::Create(std::shared_ptr<FrameSlot> frames,
                                                 std::shared_ptr<FrameStore> grabber)
{
    std::unique_ptr<VideoOutput> out(new VideoOutput);
    out->shared_ = std::make_shared<Shared>();
    Shared& shared = *out->shared_;
    shared.frames = std::move(frames);
    shared.grabber = std::move(grabber);
    out->bin_ = adopt(gst_bin_new("video-output"));
    // Scaling happens first, in the decoder's own format, and colour
    // conversion after it on the small picture, the colorimetry stated
    // (StateColorimetry). Measured on GStreamer 1.22, the chain's thread over
    // 600 pictures of 1080p H.264 shown at 414x233: 0.40-0.41 CPU s, against
    // 0.66-0.75 in one videoconvertscale, which scales and converts in one
    // pass. Full screen, with nothing to scale, both cost 1.39-1.54 s. One
    // thread each: n-threads=2 spread the work without making it less.
    // Interlaced pictures are deinterlaced at full size, before anything
    // scales their fields into each other: playbin's own deinterlacer would
    // sit there too, but cannot be turned off and on while a file plays.
    // In its automatic mode, progressive pictures pass untouched (no copy),
    // and a picture that states itself interlaced is drawn from its top
    // field: one picture out for each that comes in, so that the pictures
    // on screen keep the decoded pictures' times, steps and counts.
    shared.deinterlacer = adopt(gst_element_factory_make("deinterlace", nullptr));
    auto scale = adopt(gst_element_factory_make("videoscale", nullptr));
    auto convert = adopt(gst_element_factory_make("videoconvert", nullptr));
    shared.fit = adopt(gst_element_factory_make("capsfilter", nullptr));
    // The turn comes last, on the shown picture in BGRx: videoflip takes
    // only some of the formats decoders produce (not 8-bit 4:2:2 or 4:1:1,
    // which many JPEG and DV files decode to), turning the small picture
    // costs less than turning the decoded one, and with nothing to turn it
    // passes frames through untouched. Its output goes straight to the
    // appsink, which takes any size, so a turn that changes mid-stream
    // cannot fail to negotiate.
    shared.flip = adopt(gst_element_factory_make("videoflip", nullptr));
    out->display_ = adopt(gst_element_factory_make("appsink", nullptr));
    if (!out->bin_ || !shared.deinterlacer || !scale || !convert || !shared.fit || !shared.flip || !out->display_)
        return nullptr;

    // A frame already past the scaler when the shown size changes still has
    // the size before: it passes, rather than stopping playback as not
    // negotiated (full screen on and off at once did).
    g_object_set(shared.fit.get(), "caps", displayCaps({}).get(), "caps-change-mode", 1 /* delayed */, nullptr);
    gst_util_set_object_arg(G_OBJECT(shared.deinterlacer.get()), "method", "linear");
    gst_util_set_object_arg(G_OBJECT(shared.deinterlacer.get()), "fields", "top");
    // Chroma is taken as it is instead of being resampled to full size
    // first: the picture is rarely larger than the chroma planes, and this
    // halves the converter's work.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    // Behave like a video sink: present on the clock, drop what is hopelessly
    // late and tell upstream about it.
    g_object_set(out->display_.get(), "sync", TRUE, "qos", TRUE, "max-lateness", gint64(kLateShownNs),
                 "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);

    // videoflip (1.22) starts without passing through although it has
    // nothing to turn: it copied every shown picture (8 MB a picture full
    // screen at 1080p). It switches passing through itself whenever its
    // direction is set, so only this first state is ours.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(shared.flip.get()), TRUE);
    // Our references are not floating: the bin adds its own.
    gst_bin_add_many(GST_BIN(out->bin_.get()), shared.deinterlacer.get(), scale.get(), convert.get(), shared.fit.get(), shared.flip.get(),
                     out->display_.get(), nullptr);
    if (!gst_element_link_many(shared.deinterlacer.get(), scale.get(), convert.get(), shared.fit.get(), shared.flip.get(), out->display_.get(),
                               nullptr))
        return nullptr;

    auto target = adopt(gst_element_get_static_pad(shared.deinterlacer.get(), "sink"));
    GstPad* ghost = gst_ghost_pad_new("sink", target.get());
    gst_element_add_pad(out->bin_.get(), ghost); // the bin takes the floating pad

    // Before scaling: every decoded frame is seen at full size, as decoded.
    gst_pad_add_probe(ghost, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), &tap,
                      new SharedRef(out->shared_), &deleteShared);
    gst_pad_add_probe(ghost, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &anyRawVideo, nullptr, nullptr);

    auto displayInput = adopt(gst_element_get_static_pad(out->display_.get(), "sink"));
    gst_pad_add_probe(displayInput.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &lateShown, nullptr, nullptr);

    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = &handOver<gst_app_sink_pull_preroll>;
    callbacks.new_sample = &handOver<gst_app_sink_pull_sample>;
    gst_app_sink_set_callbacks(GST_APP_SINK(out->display_.get()), &callbacks, new SharedRef(out->shared_),
                               &deleteShared);
    return out;
}

VideoOutput::~VideoOutput() = default;

GstVideoOrientationMethod VideoOutput::orientation() const
{
    std::lock_guard guard(shared_->lock);
    return shared_->turn;
}

void VideoOutput::setDisplaySize(QSize size, bool playing)
{
    {
        // Changing the caps makes the scaler and converter renegotiate: the
        // next frame is converted and scaled to exactly the size it is shown
        // at.
        std::lock_guard guard(shared_->lock);
        shared_->size = size;
        shared_->fitLocked();
    }
    // Paused, the sink holds its frame at the old size and no other comes
    // until playback goes on; at the end none comes at all. A hidden window
    // (no size) shows nothing to redraw.
    if (!size.isEmpty() && (!playing || gst_app_sink_is_eos(GST_APP_SINK(display_.get()))))
        redraw(size);
}

void VideoOutput::redraw(QSize size)
{
    GstRef<GstBuffer> frame;
    std::shared_ptr<const GstVideoInfo> format;
    GstVideoOrientationMethod turn;
    GstSegment segment;
    {
        std::lock_guard guard(shared_->lock);
        frame = shared_->frame;
        format = shared_->frameFormat;
        turn = shared_->turn;
        gst_segment_copy_into(&shared_->segment, &segment);
    }
    if (!frame || !format)
        return;
    auto still = DrawStill(*format, frame.get(), segment.format == GST_FORMAT_TIME ? &segment : nullptr, size, turn,
                           displayCaps(size).get(), shared_->deinterlace);
    if (!still)
        return;
    {
        std::lock_guard guard(shared_->lock);
        shared_->stillTime = GST_BUFFER_PTS(frame.get());
        shared_->stillSize = size;
    }
    shared_->frames->put(still.get());
}

void VideoOutput::setDeinterlace(bool on, bool playing)
{
    if (shared_->deinterlace.exchange(on) == on)
        return;
    // The deinterlacer changes its mode at the next picture it takes.
    gst_util_set_object_arg(G_OBJECT(shared_->deinterlacer.get()), "mode", on ? "auto" : "disabled");
    if (playing && !gst_app_sink_is_eos(GST_APP_SINK(display_.get())))
        return;
    // None comes while paused: the picture on screen is drawn again.
    QSize size;
    {
        std::lock_guard guard(shared_->lock);
        size = shared_->size;
    }
    if (!size.isEmpty())
        redraw(size);
}

bool VideoOutput::deinterlace() const
{
    return shared_->deinterlace;
}

VideoOutput::Picture VideoOutput::lastPicture() const
{
    std::lock_guard guard(shared_->lock);
    return shared_->last;
}

VideoOutput::Picture VideoOutput::pictureBefore() const
{
    std::lock_guard guard(shared_->lock);
    return shared_->before;
}

VideoOutput::Counts VideoOutput::counts() const
{
    Counts counts;
    GstStructure* raw = nullptr;
    g_object_get(display_.get(), "stats", &raw, nullptr);
    GstStructurePtr s(raw);
    guint64 value = 0;
    if (s && gst_structure_get_uint64(s.get(), "rendered", &value))
        counts.rendered = value;
    if (s && gst_structure_get_uint64(s.get(), "dropped", &value))
        counts.dropped = value;
    return counts;
}

} // namespace media

namespace media {

bool VideoOutput::streamTimeShifted() const
{
    std::lock_guard guard(shared_->lock);
    const GstSegment& segment = shared_->segment;
    return segment.format == GST_FORMAT_TIME && segment.start != segment.time;
}

void VideoOutput::retire()
{
    shared_->retired = true;
}

void VideoOutput::grabAhead(GstElement* overlay)
{
    {
        std::lock_guard guard(shared_->overlayLock);
        shared_->overlay = GstRef<GstElement>::addRef(overlay);
    }
    if (!shared_->grabber)
        return;
    auto pad = adopt(gst_element_get_static_pad(overlay, "video_sink"));
    if (!pad)
        return;
    gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &grabTap, new SharedRef(shared_), &deleteShared);
    shared_->grabAhead = true;
}

GstRef<GstElement> VideoOutput::subtitleOverlay() const
{
    std::lock_guard guard(shared_->overlayLock);
    return shared_->overlay;
}

} // namespace media
