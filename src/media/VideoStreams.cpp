#include "VideoStreams.h"

#include "GstRef.h"
#include "LogQt.h"
#include "Tracks.h"

#include <cstring>

namespace media {

namespace {

// decodebin's answers to autoplug-select (its GstAutoplugSelectResult, which
// GStreamer keeps out of its installed headers): try the factory, or hand
// the pad out as it is.
constexpr int kSelectTry = 0;
constexpr int kSelectExpose = 1;

bool isVideoCaps(GstCaps* caps)
{
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
        return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
}

bool isDemuxer(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DEMUXER);
}

// The demuxer's output a pad inside decodebin is fed from: up through the
// parsers, caps filters and decodebin's multiqueue (whose src_N is fed by
// its sink_N). Null where the way up is anything else.
GstRef<GstPad> demuxerOutput(GstPad* from)
{
    GstRef<GstPad> pad = GST_IS_GHOST_PAD(from) ? adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(from)))
                                                : GstRef<GstPad>::addRef(from);
    // A parser, a caps filter and the queue at most lie between; a few more
    // allowed.
    for (int hops = 0; pad && hops < 8; ++hops) {
        auto element = adopt(gst_pad_get_parent_element(pad.get()));
        if (!element)
            return {};
        if (isDemuxer(element.get()))
            return pad;
        GstRef<GstPad> sink = adopt(gst_element_get_static_pad(element.get(), "sink"));
        if (!sink && g_str_has_prefix(GST_OBJECT_NAME(pad.get()), "src_")) {
            const std::string name = std::string("sink_") + (GST_OBJECT_NAME(pad.get()) + 4);
            sink = adopt(gst_element_get_static_pad(element.get(), name.c_str()));
        }
        if (!sink)
            return {};
        pad = adopt(gst_pad_get_peer(sink.get()));
    }
    return {};
}

std::string streamIdOf(GstPad* pad)
{
    GCharPtr id(gst_pad_get_stream_id(pad));
    return id ? std::string(id.get()) : std::string();
}

} // namespace

void VideoStreams::Attach(GstElement* playbin, const std::shared_ptr<VideoStreams>& streams)
{
    g_signal_connect_data(
        playbin, "element-setup", G_CALLBACK(&VideoStreams::onElementSetup), new std::shared_ptr<VideoStreams>(streams),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<VideoStreams>*>(data); }, GConnectFlags(0));
}

// Runs on the streaming thread that plugs a new element in.
void VideoStreams::onElementSetup(GstElement*, GstElement* element, gpointer data)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || !g_str_equal(GST_OBJECT_NAME(factory), "decodebin"))
        return;
    // playbin's own handler (through uridecodebin) answers first; it tries
    // every decoder its sinks can take, and only then is this one asked.
    g_signal_connect_data(
        element, "autoplug-select", G_CALLBACK(&VideoStreams::onAutoplugSelect),
        new std::shared_ptr<VideoStreams>(*static_cast<std::shared_ptr<VideoStreams>*>(data)),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<VideoStreams>*>(data); }, GConnectFlags(0));
}

// Runs on the streaming thread that plugs the decoder in.
int VideoStreams::onAutoplugSelect(GstElement*, GstPad* pad, GstCaps*, GstElementFactory* factory, gpointer data)
{
    if (!gst_element_factory_list_is_type(factory, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO |
                                                       GST_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE))
        return kSelectTry;
    auto& streams = **static_cast<std::shared_ptr<VideoStreams>*>(data);
    return streams.decodes(pad) ? kSelectTry : kSelectExpose;
}

bool VideoStreams::decodes(GstPad* pad)
{
    GstRef<GstPad> output = demuxerOutput(pad);
    if (!output)
        return true;
    const std::string id = streamIdOf(output.get());
    auto demuxer = adopt(gst_pad_get_parent_element(output.get()));
    // The demuxer adds its outputs in the file's order; those of a later
    // stream may not be there yet, and do not change this one's place.
    std::vector<std::string> seen;
    int place = -1;
    GstIterator* pads = gst_element_iterate_src_pads(demuxer.get());
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
        switch (gst_iterator_next(pads, &item)) {
        case GST_ITERATOR_OK: {
            auto* each = GST_PAD(g_value_get_object(&item));
            auto caps = adopt(gst_pad_get_current_caps(each));
            if (isVideoCaps(caps.get())) {
                const std::string eachId = streamIdOf(each);
                if (each == output.get() || (!id.empty() && eachId == id))
                    place = int(seen.size());
                seen.push_back(eachId);
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            seen.clear();
            place = -1;
            gst_iterator_resync(pads);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    if (place < 0 || id.empty())
        return true;
    {
        std::lock_guard guard(lock_);
        if (seen.size() > ids_.size())
            ids_ = seen;
    }
    qCDebug(lcMedia) << "video stream" << place << (place == chosen_ ? "decoded" : "left undecoded");
    return place == chosen_;
}

std::vector<std::string> VideoStreams::ids() const
{
    std::lock_guard guard(lock_);
    return ids_;
}

bool VideoStreams::told(GstElement* playbin) const
{
    const std::vector<std::string> known = ids();
    return !known.empty() && int(known.size()) == TrackCount(playbin, TrackKind::Video) && chosen_ < int(known.size());
}

int VideoStreams::count(GstElement* playbin) const
{
    return TrackCount(playbin, TrackKind::Video);
}

int VideoStreams::playbinIndex(GstElement* playbin, int index) const
{
    if (!told(playbin))
        return index;
    const std::string id = ids()[std::size_t(index)];
    const int count = TrackCount(playbin, TrackKind::Video);
    for (int i = 0; i < count; ++i) {
        GstPad* raw = nullptr;
        g_signal_emit_by_name(playbin, "get-video-pad", i, &raw);
        if (auto pad = adopt(raw); pad && streamIdOf(pad.get()) == id)
            return i;
    }
    return index;
}

std::string VideoStreams::label(GstElement* playbin, int index) const
{
    return TrackLabelOf(playbin, TrackKind::Video, playbinIndex(playbin, index), index);
}

int VideoStreams::current(GstElement* playbin) const
{
    if (told(playbin))
        return chosen_;
    return CurrentTrack(playbin, TrackKind::Video);
}

} // namespace media
