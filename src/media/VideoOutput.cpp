#include "VideoOutput.h"

#include "PictureTurn.h"

#include <gst/app/gstappsink.h>

#include <mutex>
#include <optional>
#include <string>

namespace media {

struct VideoOutput::Shared {
    std::shared_ptr<FrameSlot> frames;
    std::shared_ptr<FrameStore> grabber; // may be null
    GstRef<GstElement> fit;              // caps filter: the shown size, before the turn
    GstRef<GstElement> flip;             // turns the picture upright

    // Guards everything below. The decoder's streaming thread writes the
    // turn, the GUI thread the size; both set the caps filter under it, so
    // that size and turn always agree there.
    std::mutex lock;
    std::string streamId;
    // A stream's own orientation tag wins over the container's.
    std::optional<GstVideoOrientationMethod> streamTurn;
    std::optional<GstVideoOrientationMethod> globalTurn;
    GstVideoOrientationMethod turn = GST_VIDEO_ORIENTATION_IDENTITY;
    QSize size;

    void fitLocked();
    void turnLocked(GstVideoOrientationMethod to);
    void takeTags(GstEvent* event);
    void startStream(GstEvent* event);
};

namespace {

GstRef<GstCaps> displayCaps(QSize size)
{
    auto caps = adopt(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                          GST_TYPE_FRACTION, 1, 1, nullptr));
    if (!size.isEmpty())
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                            nullptr);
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
    if (sample)
        (*static_cast<SharedRef*>(data))->frames->put(sample.get());
    return GST_FLOW_OK;
}

// On the streaming thread that decoded the frame: the grabber keeps a
// reference to the latest full-size frame and its format, and the
// orientation tags decide the turn; nothing more.
GstPadProbeReturn tap(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& shared = **static_cast<SharedRef*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        if (shared.grabber)
            shared.grabber->setBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        if (shared.grabber)
            shared.grabber->setCaps(caps);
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

} // namespace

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
    // that the chain, the caps filter and the aspect the window letterboxes
    // by agree on one turn.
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
    // conversion after it on the small picture: for 1080p shown at 555x233
    // this is cheaper than one combined convert-and-scale step (measured
    // 0.2-0.4 CPU-seconds less over 600 frames).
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
    if (!out->bin_ || !scale || !convert || !shared.fit || !shared.flip || !out->display_)
        return nullptr;

    g_object_set(shared.fit.get(), "caps", displayCaps({}).get(), nullptr);
    // Chroma is taken as it is instead of being resampled to full size
    // first: the picture is rarely larger than the chroma planes, and this
    // halves the converter's work.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    // Behave like a video sink: present on the clock, drop what is hopelessly
    // late and tell upstream about it.
    g_object_set(out->display_.get(), "sync", TRUE, "qos", TRUE, "max-lateness", gint64(20 * GST_MSECOND),
                 "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);

    // Our references are not floating: the bin adds its own.
    gst_bin_add_many(GST_BIN(out->bin_.get()), scale.get(), convert.get(), shared.fit.get(), shared.flip.get(),
                     out->display_.get(), nullptr);
    if (!gst_element_link_many(scale.get(), convert.get(), shared.fit.get(), shared.flip.get(), out->display_.get(),
                               nullptr))
        return nullptr;

    auto target = adopt(gst_element_get_static_pad(scale.get(), "sink"));
    GstPad* ghost = gst_ghost_pad_new("sink", target.get());
    gst_element_add_pad(out->bin_.get(), ghost); // the bin takes the floating pad

    // Before scaling: the grabber sees every decoded frame at full size, as
    // decoded, and the orientation tags come before the frames they turn.
    gst_pad_add_probe(ghost, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), &tap,
                      new SharedRef(out->shared_), &deleteShared);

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

void VideoOutput::setDisplaySize(QSize size)
{
    // Changing the caps makes the scaler and converter renegotiate: the next
    // frame is converted and scaled to exactly the size it is shown at.
    std::lock_guard guard(shared_->lock);
    shared_->size = size;
    shared_->fitLocked();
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
