#include "Tracks.h"

#include "GstRef.h"
#include "LogQt.h"

#include <mutex>


#include <sys/stat.h>

namespace media {

namespace {

const char* countName(TrackKind kind)
{
    return kind == TrackKind::Audio ? "n-audio" : kind == TrackKind::Video ? "n-video" : "n-text";
}

const char* currentName(TrackKind kind)
{
    return kind == TrackKind::Audio ? "current-audio" : kind == TrackKind::Video ? "current-video" : "current-text";
}

const char* tagsSignal(TrackKind kind)
{
    return kind == TrackKind::Audio ? "get-audio-tags" : kind == TrackKind::Video ? "get-video-tags" : "get-text-tags";
}

bool isFile(const std::string& path)
{
    struct stat st;
    // A folder that happens to be named like a subtitle file does not count; a link to a regular
    // file does, as stat follows it.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string tagString(const GstTagList* tags, const char* tag)
{
    gchar* value = nullptr;
    // A null list reads as an empty string, so TrackLabelOf can pass on what the signal left. The
    // string handed out is a copy that must be freed.
    if (!tags || !gst_tag_list_get_string(tags, tag, &value))
        return {};
    std::string result(value);
    g_free(value);
    return result;
}

} // namespace

std::string SubtitleBeside(const std::string& videoPath)
{
    const auto slash = videoPath.rfind('/');
    const auto dot = videoPath.rfind('.');
    // A dot that starts the name (".hidden") or sits in a folder's name is
    // no extension.
    const bool hasExtension = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    // "/v/film.mkv" gives "/v/film"; "/a.b/film" stays whole, its last dot (2) lying before the
    // name starts (5).
    const std::string base = hasExtension ? videoPath.substr(0, dot) : videoPath;
    for (const char* extension : {".srt", ".SRT", ".ass", ".ASS"}) {
        // A path that is itself a subtitle file must not be returned as its own companion.
        if (std::string candidate = base + extension; candidate != videoPath && isFile(candidate))
            return candidate;
    }
    return {};
}

std::string TrackLabel(int index, const std::string& title, const std::string& language)
{
    std::string label = title.empty() ? "Track " + std::to_string(index + 1) : title;
    if (!language.empty())
        label += " (" + language + ")";
    return label;
}

int TrackCount(GstElement* playbin, TrackKind kind)
{
    gint count = 0;
    g_object_get(playbin, countName(kind), &count, nullptr);
    return count;
}

std::string TrackLabelOf(GstElement* playbin, TrackKind kind, int index)
{
    return TrackLabelOf(playbin, kind, index, index);
}

std::string TrackLabelOf(GstElement* playbin, TrackKind kind, int index, int shownAs)
{
    GstTagList* raw = nullptr;
    g_signal_emit_by_name(playbin, tagsSignal(kind), index, &raw);
    std::string language = tagString(raw, GST_TAG_LANGUAGE_CODE);
    if (language.empty())
        language = tagString(raw, GST_TAG_LANGUAGE_NAME);
    const std::string title = tagString(raw, GST_TAG_TITLE);
    if (raw)
        gst_tag_list_unref(raw);
    return TrackLabel(shownAs, title, language);
}

int CurrentTrack(GstElement* playbin, TrackKind kind)
{
    if (kind == TrackKind::Text) {
        guint flags = 0;
        g_object_get(playbin, "flags", &flags, nullptr);
        // Switching off leaves current-text as it was, so the index alone would still name a
        // track.
        if (!(flags & kPlayFlagText))
            return -1;
    }
    gint current = -1;
    g_object_get(playbin, currentName(kind), &current, nullptr);
    return current < TrackCount(playbin, kind) ? current : -1;
}

bool SelectTrack(GstElement* playbin, TrackKind kind, int index)
{
    const int count = TrackCount(playbin, kind);
    if (index < -1 || index >= count || (index == -1 && kind != TrackKind::Text))
        return false;
    if (kind == TrackKind::Text) {
        // Off keeps the overlay in place and lets it pass pictures
        // untouched: taking it out would renegotiate the video while it
        // plays.
        guint flags = 0;
        g_object_get(playbin, "flags", &flags, nullptr);
        flags = index < 0 ? flags & ~kPlayFlagText : flags | kPlayFlagText;
        g_object_set(playbin, "flags", flags, nullptr);
        if (index < 0)
            return true;
    }
    g_object_set(playbin, currentName(kind), gint(index), nullptr);
    return true;
}

namespace {

// The subtitle parser for a file beside the video can answer a flushing
// seek with the segment it had before, racing its own seek handler: the
// cues that follow then run against the wrong clock and are drawn late, or
// not at all on a paused picture. The first segment the parser sends after
// each seek it is given is checked against that seek, and put right.
struct SubtitleSeek {
    std::mutex lock; // guards the fields: seeks go up on one thread, segments come down on another
    bool pending = false;
    double rate = 1.0;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0, stop = 0;
};

// Runs on the thread that seeks (upstream) or the subtitle's streaming
// thread (downstream).
GstPadProbeReturn keepSubtitleSegment(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& seek = *static_cast<SubtitleSeek*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        GstFormat format;
        std::lock_guard guard(seek.lock);
        gst_event_parse_seek(event, &seek.rate, &format, &seek.flags, &seek.startType, &seek.start, &seek.stopType,
                             &seek.stop);
        seek.pending = format == GST_FORMAT_TIME && (seek.flags & GST_SEEK_FLAG_FLUSH) &&
                       !(seek.flags & GST_SEEK_FLAG_INSTANT_RATE_CHANGE) && seek.startType == GST_SEEK_TYPE_SET;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        std::lock_guard guard(seek.lock);
        if (!seek.pending)
            return GST_PAD_PROBE_OK;
        seek.pending = false;
        const GstSegment* came = nullptr;
        gst_event_parse_segment(event, &came);
        if (came->format != GST_FORMAT_TIME)
            return GST_PAD_PROBE_OK;
        GstSegment wanted;
        gst_segment_copy_into(came, &wanted);
        gst_segment_do_seek(&wanted, seek.rate, GST_FORMAT_TIME, seek.flags, seek.startType, guint64(seek.start),
                            seek.stopType, guint64(seek.stop), nullptr);
        if (wanted.start == came->start && wanted.rate == came->rate)
            return GST_PAD_PROBE_OK;
        qCDebug(lcMedia) << "subtitle segment from before the seek put right:" << came->start << "->" << wanted.start;
        GstEvent* fixed = gst_event_new_segment(&wanted);
        gst_event_set_seqnum(fixed, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = fixed;
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

void KeepSubtitleSegments(GstElement* subparse)
{
    if (auto pad = adopt(gst_element_get_static_pad(subparse, "src")))
        gst_pad_add_probe(pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_UPSTREAM | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &keepSubtitleSegment, new SubtitleSeek,
                          [](gpointer seek) { delete static_cast<SubtitleSeek*>(seek); });
}

// On the command thread. Paused, the subtitle track shown has its
// streaming thread blocked downstream (the overlay holds a cue until the
// picture reaches it; the stream synchroniser holds an ended track until
// the others end), and once another track is chosen no flush can reach it:
// the stream selector passes flushes from the chosen track only, and the
// demuxer flushes the old track's queue first and waits for its thread. A
// flush sent into the subtitle path here releases it before the switch.
void FlushSubtitlePath(GstElement* playbin)
{
    auto playsink = adopt(gst_bin_get_by_name(GST_BIN(playbin), "playsink"));
    if (!playsink)
        return;
    auto pad = adopt(gst_element_get_static_pad(playsink.get(), "text_sink"));
    if (!pad)
        return;
    gst_pad_send_event(pad.get(), gst_event_new_flush_start());
    gst_pad_send_event(pad.get(), gst_event_new_flush_stop(FALSE));
}

} // namespace media
