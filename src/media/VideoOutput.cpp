#include "VideoOutput.h"

#include <gst/app/gstappsink.h>

namespace media {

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

// The appsink's callbacks, on its streaming thread: the sample's frame goes
// to the slot, which tells the window.
template <GstSample* (*Pull)(GstAppSink*)>
GstFlowReturn handOver(GstAppSink* sink, gpointer data)
{
    auto sample = adopt(Pull(sink));
    if (sample)
        (*static_cast<std::shared_ptr<FrameSlot>*>(data))->put(sample.get());
    return GST_FLOW_OK;
}

} // namespace

// On the streaming thread that decoded the frame: the grabber keeps a
// reference to the latest full-size frame and its format, and the output
// notes the picture's times, nothing more.
GstPadProbeReturn VideoOutput::onInput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Tap& tap = **static_cast<std::shared_ptr<Tap>*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (tap.grabber)
            tap.grabber->setBuffer(buffer);
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime duration = GST_BUFFER_DURATION(buffer);
        std::lock_guard<std::mutex> hold(tap.lock);
        tap.last.serial = ++tap.serial;
        tap.last.pts = GST_CLOCK_TIME_IS_VALID(pts) ? std::int64_t(pts) : -1;
        tap.last.duration = GST_CLOCK_TIME_IS_VALID(duration) ? std::int64_t(duration) : -1;
        // A picture clipped to the segment starts exactly where the
        // segment does; one that really started there cannot be told from
        // it. A segment from 0 is the stream's own start.
        tap.last.exact = tap.last.pts != tap.segmentStart || tap.segmentStart == 0;
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS && tap.grabber) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        tap.grabber->setCaps(caps);
    } else if (event && GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        std::lock_guard<std::mutex> hold(tap.lock);
        tap.segmentStart = segment->format == GST_FORMAT_TIME ? std::int64_t(segment->start) : 0;
        // The picture from before a seek is no longer the one on screen.
        tap.last = Picture{};
    }
    return GST_PAD_PROBE_OK;
}

std::unique_ptr<VideoOutput> VideoOutput::Create(std::shared_ptr<FrameSlot> frames,
                                                 std::shared_ptr<FrameStore> grabber)
{
    std::unique_ptr<VideoOutput> out(new VideoOutput);
    out->bin_ = adopt(gst_bin_new("video-output"));
    // Scaling happens first, in the decoder's own format, and colour
    // conversion after it on the small picture: for 1080p shown at 555x233
    // this is cheaper than one combined convert-and-scale step (measured
    // 0.2-0.4 CPU-seconds less over 600 frames).
    auto scale = adopt(gst_element_factory_make("videoscale", nullptr));
    auto convert = adopt(gst_element_factory_make("videoconvert", nullptr));
    out->fit_ = adopt(gst_element_factory_make("capsfilter", nullptr));
    out->display_ = adopt(gst_element_factory_make("appsink", nullptr));
    if (!out->bin_ || !scale || !convert || !out->fit_ || !out->display_)
        return nullptr;

    g_object_set(out->fit_.get(), "caps", displayCaps({}).get(), nullptr);
    // Chroma is taken as it is instead of being resampled to full size
    // first: the picture is rarely larger than the chroma planes, and this
    // halves the converter's work.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    // Behave like a video sink: present on the clock, drop what is hopelessly
    // late and tell upstream about it.
    g_object_set(out->display_.get(), "sync", TRUE, "qos", TRUE, "max-lateness", gint64(20 * GST_MSECOND),
                 "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);

    // Our references are not floating: the bin adds its own.
    gst_bin_add_many(GST_BIN(out->bin_.get()), scale.get(), convert.get(), out->fit_.get(), out->display_.get(),
                     nullptr);
    if (!gst_element_link_many(scale.get(), convert.get(), out->fit_.get(), out->display_.get(), nullptr))
        return nullptr;

    auto target = adopt(gst_element_get_static_pad(scale.get(), "sink"));
    GstPad* ghost = gst_ghost_pad_new("sink", target.get());
    gst_element_add_pad(out->bin_.get(), ghost); // the bin takes the floating pad

    // Before scaling: the grabber sees every decoded frame at full size.
    out->tap_->grabber = std::move(grabber);
    gst_pad_add_probe(ghost, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &VideoOutput::onInput, new std::shared_ptr<Tap>(out->tap_),
                      [](gpointer data) { delete static_cast<std::shared_ptr<Tap>*>(data); });

    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = &handOver<gst_app_sink_pull_preroll>;
    callbacks.new_sample = &handOver<gst_app_sink_pull_sample>;
    gst_app_sink_set_callbacks(GST_APP_SINK(out->display_.get()), &callbacks,
                               new std::shared_ptr<FrameSlot>(std::move(frames)),
                               [](gpointer data) { delete static_cast<std::shared_ptr<FrameSlot>*>(data); });
    return out;
}

void VideoOutput::setDisplaySize(QSize size)
{
    // Changing the caps makes the scaler and converter renegotiate: the next
    // frame is converted and scaled to exactly the size it is shown at.
    g_object_set(fit_.get(), "caps", displayCaps(size).get(), nullptr);
}

VideoOutput::Picture VideoOutput::lastPicture() const
{
    std::lock_guard<std::mutex> hold(tap_->lock);
    return tap_->last;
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
