/*
 * Answers two questions about file name extensions from GStreamer's registry: which ones can be
 * played here, and whether a path's extension stands for sound without pictures. Both walk the
 * typefinders afresh on each call and keep no result. The first also checks that an installed
 * element accepts the typefinder's caps. The second goes by caps names alone, so its yes does not
 * promise a decoder.
 */
#include "PlayableTypes.h"

#include <gst/gst.h>

#include <cstring>
#include <set>

namespace media {

namespace {

// Types outside audio/ and video/ that hold sound or pictures.
bool MediaContainer(const char* name)
{
    static const char* const kContainers[] = {
        "application/ogg",         "application/x-3gp",     "application/mxf",
        "application/vnd.rn-realmedia", "application/x-pn-realaudio", "application/x-id3v1",
        "application/x-id3v2",     "application/x-apetag",  "application/x-ape",
        "application/x-ogm-video", "application/x-ogm-audio",
    };
    for (const char* c : kContainers)
        if (std::strcmp(name, c) == 0)
            return true;
    return false;
}

bool MediaType(const char* name)
{
    return std::strncmp(name, "audio/", 6) == 0 || std::strncmp(name, "video/", 6) == 0 || MediaContainer(name);
}

// Names that say nothing about what a file holds: a video CD's "dat".
bool TooGeneral(const char* extension)
{
    return std::strcmp(extension, "dat") == 0;
}

} // namespace

std::vector<std::string> PlayableTypeExtensions()
{
    // Elements ranked below marginal are left out, so a type that only such an element takes does
    // not count as playable.
    GList* takers = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL);
    GList* finders = gst_type_find_factory_get_list();
    // Several typefinders may state the same extension; the set keeps it once and gives the result
    // its sorted order.
    std::set<std::string> found;
    for (GList* f = finders; f; f = f->next) {
        auto* finder = GST_TYPE_FIND_FACTORY(f->data);
        const gchar* const* extensions = gst_type_find_factory_get_extensions(finder);
        GstCaps* caps = gst_type_find_factory_get_caps(finder); // not ours
        // ANY caps name no type, and they would intersect with nearly every element below.
        if (!extensions || !caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
            continue;
        // Ogg's typefinder states application/kate first, then the others.
        bool media = false;
        for (guint i = 0; i < gst_caps_get_size(caps) && !media; ++i)
            media = MediaType(gst_structure_get_name(gst_caps_get_structure(caps, i)));
        if (!media)
            continue;
        // FALSE asks only that the caps intersect: a typefinder's caps often lack fields that an
        // element's pad template lists, and a strict subset test would drop those.
        GList* taking = gst_element_factory_list_filter(takers, caps, GST_PAD_SINK, FALSE);
        const bool playable = taking != nullptr;
        gst_plugin_feature_list_free(taking);
        if (!playable)
            continue;
        for (const gchar* const* e = extensions; *e; ++e)
            if (!TooGeneral(*e))
                found.insert(*e);
    }
    gst_plugin_feature_list_free(finders);
    gst_plugin_feature_list_free(takers);
    return {found.begin(), found.end()};
}

bool SoundByName(const std::string& path)
{
    // Searching for both characters tells a dot in the name from one in a folder: "/v1.2/track"
    // stops at the slash and has no extension, while "/v1.2/track.MP3" gives "mp3".
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return false;
    gchar* extension = g_ascii_strdown(path.c_str() + dot + 1, -1);
    bool sound = false, video = false;
    GList* finders = gst_type_find_factory_get_list();
    for (GList* f = finders; f; f = f->next) {
        auto* finder = GST_TYPE_FIND_FACTORY(f->data);
        const gchar* const* extensions = gst_type_find_factory_get_extensions(finder);
        GstCaps* caps = gst_type_find_factory_get_caps(finder); // not ours
        if (!extensions || !caps || !g_strv_contains(extensions, extension))
            continue;
        for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
            const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, i));
            // The walk goes on after a sound type is found, since a later typefinder may claim the
            // same extension for video and turn the answer to false. Types under application/
            // count for neither side.
            sound = sound || g_str_has_prefix(name, "audio/");
            video = video || g_str_has_prefix(name, "video/");
        }
    }
    gst_plugin_feature_list_free(finders);
    g_free(extension);
    return sound && !video;
}

} // namespace media
