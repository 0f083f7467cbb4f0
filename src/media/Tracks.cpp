/*
 * Finds a subtitle file by trying names on disk, and reads or switches playbin's tracks through
 * its properties and tag signals. The kind picks the property names, so sound and subtitles share
 * one path; subtitles add a step, because a bit in playbin's flags decides whether they play at
 * all. No state is kept here: each call asks playbin afresh.
 */
#include "Tracks.h"


#include <sys/stat.h>

namespace media {

namespace {

const char* countName(TrackKind kind)
{
    return kind == TrackKind::Audio ? "n-audio" : "n-text";
}

const char* currentName(TrackKind kind)
{
    return kind == TrackKind::Audio ? "current-audio" : "current-text";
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
    GstTagList* raw = nullptr;
    g_signal_emit_by_name(playbin, kind == TrackKind::Audio ? "get-audio-tags" : "get-text-tags", index, &raw);
    std::string language = tagString(raw, GST_TAG_LANGUAGE_CODE);
    if (language.empty())
        language = tagString(raw, GST_TAG_LANGUAGE_NAME);
    const std::string title = tagString(raw, GST_TAG_TITLE);
    if (raw)
        gst_tag_list_unref(raw);
    return TrackLabel(index, title, language);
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
    if (index < -1 || index >= count || (index == -1 && kind == TrackKind::Audio))
        return false;
    if (kind == TrackKind::Text) {
        // Off keeps the overlay in place and lets it pass pictures
        // untouched: taking it out would renegotiate the video while it
        // plays.
        guint flags = 0;
        g_object_get(playbin, "flags", &flags, nullptr);
        // Only the text bit changes; playbin's other flags are written back as read.
        flags = index < 0 ? flags & ~kPlayFlagText : flags | kPlayFlagText;
        g_object_set(playbin, "flags", flags, nullptr);
        if (index < 0)
            return true;
    }
    g_object_set(playbin, currentName(kind), gint(index), nullptr);
    return true;
}

} // namespace media
