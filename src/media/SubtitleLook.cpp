#include "SubtitleLook.h"

#include "LogQt.h"

#include <QString>

#include <algorithm>
#include <memory>

namespace media {

namespace {

constexpr double kOverlayPoints = 12.0;

// The subtitle stream's segments as the overlay takes them, moved by the
// delay. A delay is a shift of the running time the cues are drawn at. A
// later one also starts the segment earlier by as much: after a seek the
// demuxer hands on the cue that began before the target, and the overlay
// clips every cue to its segment, so a cue that began before the target
// and is due, moved, on the picture there would otherwise be lost. (An
// offset on the pad moves the running time alone; the cue was then
// missing after every seek into it.) Each new delay takes effect with the
// next segment: the graph seeks to where playback stands to bring one.
// Runs on the subtitle's streaming thread.
GstPadProbeReturn ShiftSegment(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    const std::int64_t delay = (*static_cast<std::shared_ptr<SubtitleLook>*>(data))->delayNs.load();
    const GstSegment* given = nullptr;
    gst_event_parse_segment(event, &given);
    if (delay == 0 || given->format != GST_FORMAT_TIME || given->rate <= 0)
        return GST_PAD_PROBE_OK;
    GstSegment moved;
    gst_segment_copy_into(given, &moved);
    if (delay > 0) {
        // In stream time at the segment's rate; what the start cannot go
        // back (it is near 0) is added to the running time instead.
        const auto back = std::min<guint64>(guint64(double(delay) * moved.rate), moved.start);
        moved.start -= back;
        moved.time -= std::min<guint64>(back, moved.time);
        moved.position = moved.start;
        moved.base += guint64(delay) - guint64(double(back) / moved.rate);
    } else {
        // Earlier: what the running time the segment starts at cannot give
        // is taken from its start, which clips away only cues already over.
        // (The segment's own offset field would do the same in principle,
        // but the text overlay reads a cue before start + offset as one
        // without a time, and drew it on every picture.)
        const guint64 earlier = guint64(-delay);
        const guint64 fromBase = std::min(earlier, moved.base);
        moved.base -= fromBase;
        const auto forward = guint64(double(earlier - fromBase) * moved.rate);
        moved.start += forward;
        moved.time += forward;
        if (GST_CLOCK_TIME_IS_VALID(moved.stop) && moved.start > moved.stop)
            moved.start = moved.stop;
        moved.position = std::max(moved.position, moved.start);
    }
    GstEvent* shifted = gst_event_new_segment(&moved);
    gst_event_set_seqnum(shifted, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = shifted;
    return GST_PAD_PROBE_OK;
}

// Runs on the streaming thread that plugs a new element in.
void onOverlaySetup(GstElement*, GstElement* element, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || !g_str_equal(GST_OBJECT_NAME(factory), "subtitleoverlay"))
        return;
    const auto& look = *static_cast<std::shared_ptr<SubtitleLook>*>(data);
    ApplySubtitleLook(element, *look);
    GstPad* pad = gst_element_get_static_pad(element, "subtitle_sink");
    if (!pad) {
        qCWarning(lcMedia) << "the subtitle overlay has no subtitle input: no delay can move its cues";
        return;
    }
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &ShiftSegment, new std::shared_ptr<SubtitleLook>(look),
                      [](gpointer data) { delete static_cast<std::shared_ptr<SubtitleLook>*>(data); });
    gst_object_unref(pad);
}

} // namespace

std::string SubtitleFont(int percent)
{
    // Pango reads the size with a point whatever the locale.
    return "serif " + QString::number(kOverlayPoints * percent / kSubtitleSizeBase, 'f', 1).toStdString();
}

void ApplySubtitleLook(GstElement* overlay, const SubtitleLook& look)
{
    if (!overlay)
        return;
    // subtitleoverlay hands its font on to the renderer it plugs in; a
    // renderer that draws styled cues (ASS) keeps the file's own sizes.
    g_object_set(overlay, "font-desc", SubtitleFont(look.percent.load()).c_str(), nullptr);
}

void LookAfterSubtitles(GstElement* playbin, std::shared_ptr<SubtitleLook> look)
{
    g_signal_connect_data(
        playbin, "element-setup", G_CALLBACK(onOverlaySetup), new std::shared_ptr<SubtitleLook>(std::move(look)),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SubtitleLook>*>(data); }, GConnectFlags(0));
}

} // namespace media
