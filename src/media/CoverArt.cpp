/*
 * Goes through the audio streams' tags for an embedded picture and copies out its encoded bytes,
 * keeping the first it can read until a front cover replaces it and ends the search.
 */
#include "CoverArt.h"

#include <gst/tag/tag.h>

#include <cstring>

namespace media {

namespace {

// The best picture of one tag list: true once a front cover is found.
bool TakePicture(const GstTagList* tags, std::vector<std::uint8_t>& best, bool& found)
{
    for (const char* tag : {GST_TAG_IMAGE, GST_TAG_PREVIEW_IMAGE}) {
        const guint n = gst_tag_list_get_tag_size(tags, tag);
        for (guint i = 0; i < n; ++i) {
            GstSample* sample = nullptr;
            if (!gst_tag_list_get_sample_index(tags, tag, i, &sample))
                continue;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            const GstStructure* info = gst_sample_get_info(sample);
            gint type = GST_TAG_IMAGE_TYPE_NONE;
            const bool front = info && gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE, &type) &&
                               type == GST_TAG_IMAGE_TYPE_FRONT_COVER;
            GstMapInfo map;
            // With a back cover at index 0 and a front cover at index 1, the first is taken
            // because found is still false, and the second overwrites it because front is true.
            if (buffer && (front || !found) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                best.assign(map.data, map.data + map.size);
                found = true;
                gst_buffer_unmap(buffer, &map);
            }
            // buffer and info belong to the sample, so its reference goes only after their last
            // use.
            gst_sample_unref(sample);
            if (front && found)
                return true;
        }
    }
    // Also false when a plain picture was taken, so that the caller still tries the next stream
    // for a front cover.
    return false;
}

} // namespace

std::vector<std::uint8_t> CoverImage(GstElement* playbin)
{
    std::vector<std::uint8_t> best;
    bool found = false;
    gint nAudio = 0;
    g_object_get(playbin, "n-audio", &nAudio, nullptr);
    // The sound stream's tags hold the file's own (its container's and the
    // stream's, as they came).
    for (gint stream = 0; stream < nAudio; ++stream) {
        GstTagList* tags = nullptr;
        g_signal_emit_by_name(playbin, "get-audio-tags", stream, &tags);
        if (!tags)
            continue;
        const bool front = TakePicture(tags, best, found);
        gst_tag_list_unref(tags);
        if (front)
            break;
    }
    return best;
}

} // namespace media
