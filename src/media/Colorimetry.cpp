#include "Colorimetry.h"

#include "GstRef.h"

#include <memory>
#include <mutex>

namespace media {

GstVideoColorimetry WholeColorimetry(GstVideoColorimetry c, const GstVideoColorimetry& fallback,
                                     GstVideoFormat format, int width, int height)
{
    if (c.range == GST_VIDEO_COLOR_RANGE_UNKNOWN)
        c.range = fallback.range;
    if (c.matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN)
        c.matrix = fallback.matrix;
    if (c.transfer == GST_VIDEO_TRANSFER_UNKNOWN)
        c.transfer = fallback.transfer;
    if (c.primaries == GST_VIDEO_COLOR_PRIMARIES_UNKNOWN)
        c.primaries = fallback.primaries;
    GstVideoInfo standard;
    if (format == GST_VIDEO_FORMAT_UNKNOWN || width <= 0 || height <= 0 ||
        !gst_video_info_set_format(&standard, format, width, height))
        return c;
    return WholeColorimetry(c, standard.colorimetry, GST_VIDEO_FORMAT_UNKNOWN, 0, 0);
}

namespace {

// Caps restated in place of those an event carries; the event goes on with
// its sequence number.
void Restate(GstPadProbeInfo* info, GstCaps* caps)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    GstEvent* replaced = gst_event_new_caps(caps);
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
}

GstCaps* CapsOf(GstPadProbeInfo* info)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return nullptr;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    return caps && gst_caps_get_size(caps) == 1 ? caps : nullptr;
}

// On the decoder's streaming thread: VP8's colours, BT.601 in limited range,
// for what its caps leave unsaid.
GstPadProbeReturn vp8Colours(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstCaps* caps = CapsOf(info);
    GstVideoInfo format;
    if (!caps || !gst_video_info_from_caps(&format, caps))
        return GST_PAD_PROBE_OK;
    GstVideoColorimetry bt601;
    gst_video_colorimetry_from_string(&bt601, GST_VIDEO_COLORIMETRY_BT601);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    GstVideoColorimetry stated{};
    if (gst_structure_has_field(s, "colorimetry"))
        stated = format.colorimetry;
    const GstVideoColorimetry whole = WholeColorimetry(stated, bt601, GST_VIDEO_INFO_FORMAT(&format),
                                                       GST_VIDEO_INFO_WIDTH(&format), GST_VIDEO_INFO_HEIGHT(&format));
    GCharPtr said(gst_video_colorimetry_to_string(&whole));
    const gchar* before = gst_structure_get_string(s, "colorimetry");
    if (!said || (before && g_str_equal(before, said.get())))
        return GST_PAD_PROBE_OK;
    auto restated = adopt(gst_caps_copy(caps));
    gst_caps_set_simple(restated.get(), "colorimetry", G_TYPE_STRING, said.get(), nullptr);
    Restate(info, restated.get());
    return GST_PAD_PROBE_OK;
}

// What the container said of a parser's stream, kept while the parser reads
// the stream's own description. Guarded by lock: the parser's input and
// output may be on different threads.
struct Stated {
    std::mutex lock;
    std::string colorimetry;
};

void deleteStated(gpointer data)
{
    delete static_cast<std::shared_ptr<Stated>*>(data);
}

// On the parser's input: the container's colorimetry is kept and taken out
// of the caps, since the parser states the stream's own only where its
// input states none.
GstPadProbeReturn containerColours(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstCaps* caps = CapsOf(info);
    if (!caps)
        return GST_PAD_PROBE_OK;
    auto& stated = **static_cast<std::shared_ptr<Stated>*>(data);
    const gchar* said = gst_structure_get_string(gst_caps_get_structure(caps, 0), "colorimetry");
    {
        std::lock_guard guard(stated.lock);
        stated.colorimetry = said ? said : "";
    }
    if (!said)
        return GST_PAD_PROBE_OK;
    auto restated = adopt(gst_caps_copy(caps));
    gst_structure_remove_field(gst_caps_get_structure(restated.get(), 0), "colorimetry");
    Restate(info, restated.get());
    return GST_PAD_PROBE_OK;
}

// On the parser's output: where the stream states no colour of its own,
// the container's goes on.
GstPadProbeReturn streamColours(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstCaps* caps = CapsOf(info);
    if (!caps || gst_structure_has_field(gst_caps_get_structure(caps, 0), "colorimetry"))
        return GST_PAD_PROBE_OK;
    auto& stated = **static_cast<std::shared_ptr<Stated>*>(data);
    std::string said;
    {
        std::lock_guard guard(stated.lock);
        said = stated.colorimetry;
    }
    if (said.empty())
        return GST_PAD_PROBE_OK;
    auto restated = adopt(gst_caps_copy(caps));
    gst_caps_set_simple(restated.get(), "colorimetry", G_TYPE_STRING, said.c_str(), nullptr);
    Restate(info, restated.get());
    return GST_PAD_PROBE_OK;
}

void Probe(GstElement* element, const char* pad, GstPadProbeCallback callback, gpointer data, GDestroyNotify free)
{
    auto p = adopt(gst_element_get_static_pad(element, pad));
    if (p)
        gst_pad_add_probe(p.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, callback, data, free);
    else if (free)
        free(data);
}

} // namespace

void WatchColours(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const gchar* name = GST_OBJECT_NAME(factory);
    if (g_str_equal(name, "vp8dec") || g_str_equal(name, "avdec_vp8")) {
        Probe(element, "src", &vp8Colours, nullptr, nullptr);
    } else if (g_str_equal(name, "h264parse") || g_str_equal(name, "h265parse")) {
        auto stated = std::make_shared<Stated>();
        Probe(element, "sink", &containerColours, new std::shared_ptr<Stated>(stated), &deleteStated);
        Probe(element, "src", &streamColours, new std::shared_ptr<Stated>(stated), &deleteStated);
    }
}

} // namespace media
