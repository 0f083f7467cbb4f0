#include "StreamInfo.h"

#include "GstRef.h"
#include "PictureTurn.h"

#include <gst/video/video.h>

#include <cstdio>
#include <cstring>

namespace media {

namespace {

// A sound file whose length no header states (a constant bit rate mp3
// without a Xing or LAME frame) has no time duration after preroll: the
// parser posts one only after it has read frames for a while. It converts
// bytes to time already, at the mean bit rate of the frames it has read, so
// its conversion of the stream's byte length is its own coming estimate:
// exact at a constant rate, rough at a variable one until more is read.
// Files with video are left alone: their byte length holds the pictures too.
std::int64_t estimateSoundDuration(GstElement* playbin, int nVideo, int nAudio)
{
    if (nVideo != 0 || nAudio != 1)
        return -1;
    gint64 bytes = -1;
    if (!gst_element_query_duration(playbin, GST_FORMAT_BYTES, &bytes) || bytes <= 0)
        return -1;
    // playbin's own conversion reads the bytes as decoded samples.
    std::int64_t ns = -1;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(playbin));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* element = static_cast<GstElement*>(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            const char* klass =
                factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
            gint64 value = -1;
            if (klass && strstr(klass, "Parser") && strstr(klass, "Audio") &&
                gst_element_query_convert(element, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &value) && value > 0) {
                ns = value;
                done = true;
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return ns;
}

void readTitle(GstElement* playbin, gint nAudio, gint nVideo, StreamInfo& info)
{
    // Containers give their title and artist to each stream's tags; sound
    // files carry them on their one stream.
    std::string& artist = info.artistTag;
    std::string& title = info.titleTag;
    for (const char* signal : {"get-audio-tags", "get-video-tags"}) {
        if ((signal[4] == 'a' ? nAudio : nVideo) <= 0)
            continue;
        GstTagList* raw = nullptr;
        g_signal_emit_by_name(playbin, signal, 0, &raw);
        if (!raw)
            continue;
        gchar* value = nullptr;
        if (artist.empty() && gst_tag_list_get_string(raw, GST_TAG_ARTIST, &value))
            artist = value;
        g_free(value);
        value = nullptr;
        if (title.empty() && gst_tag_list_get_string(raw, GST_TAG_TITLE, &value))
            title = value;
        g_free(value);
        gst_tag_list_unref(raw);
    }
    if (!artist.empty() && !title.empty())
        info.title = artist + " \u2013 " + title;
    else
        info.title = artist.empty() ? title : artist;
}

} // namespace

StreamInfo ReadStreamInfo(GstElement* playbin, GstVideoOrientationMethod orientation)
{
    StreamInfo info;
    gint nVideo = 0, nAudio = 0;
    g_object_get(playbin, "n-video", &nVideo, "n-audio", &nAudio, nullptr);
    info.hasAudio = nAudio > 0;
    if (nVideo > 0) {
        GstPad* raw = nullptr;
        g_signal_emit_by_name(playbin, "get-video-pad", 0, &raw);
        auto pad = adopt(raw);
        auto caps = pad ? adopt(gst_pad_get_current_caps(pad.get())) : GstRef<GstCaps>();
        GstVideoInfo video;
        if (caps && gst_video_info_from_caps(&video, caps.get())) {
            info.hasVideo = true;
            info.width = video.width;
            info.height = video.height;
            info.rate = {GST_VIDEO_INFO_FPS_N(&video), GST_VIDEO_INFO_FPS_D(&video) > 0 ? GST_VIDEO_INFO_FPS_D(&video) : 1};
            info.orientation = orientation;
            // A variable rate is stated as 0/1, with the highest rate
            // beside it when the container knows it.
            gint n = 0, d = 0;
            if (!info.rate.valid() &&
                gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "max-framerate", &n, &d) && n > 0 &&
                d > 0) {
                info.rate = {n, d};
                info.rateSource = RateSource::Maximum;
            }
            if (video.height > 0 && video.par_d > 0 && video.par_n > 0) {
                info.aspect = double(video.width) * video.par_n / (double(video.height) * video.par_d);
                if (SwapsSides(orientation))
                    info.aspect = 1 / info.aspect;
            }
        }
    }
    readTitle(playbin, nAudio, nVideo, info);
    auto query = adopt(gst_query_new_seeking(GST_FORMAT_TIME));
    gboolean seekable = FALSE;
    if (gst_element_query(playbin, query.get()))
        gst_query_parse_seeking(query.get(), nullptr, &seekable, nullptr, nullptr);
    info.seekable = seekable;
    gint64 ns = -1;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) && ns >= 0) {
        info.durationNs = ns;
        info.durationStated = true;
    }
    else
        info.durationNs = estimateSoundDuration(playbin, nVideo, nAudio);
    return info;
}

std::string StreamInfo::describe() const
{
    char text[200];
    std::string video = "no video";
    if (hasVideo) {
        const char* source = rateSource == RateSource::Maximum    ? " (its highest)"
                             : rateSource == RateSource::Measured ? " (measured)"
                             : rateSource == RateSource::Assumed  ? " (assumed)"
                                                                  : "";
        std::snprintf(text, sizeof text, "video %dx%d at %d/%d fps%s, aspect %.3f", width, height, rate.num, rate.den,
                      source, aspect);
        if (orientation != GST_VIDEO_ORIENTATION_IDENTITY) {
            GEnumClass* methods = static_cast<GEnumClass*>(g_type_class_ref(GST_TYPE_VIDEO_ORIENTATION_METHOD));
            const GEnumValue* turn = g_enum_get_value(methods, orientation);
            std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), " turned %s",
                          turn ? turn->value_nick : "?");
            g_type_class_unref(methods);
        }
        if (videoStartNs > 0)
            std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ", first picture at %.3f s",
                          videoStartNs / 1e9);
        video = text;
    }
    std::snprintf(text, sizeof text, "%s, %s, %s, duration %.3f s", video.c_str(), hasAudio ? "sound" : "no sound",
                  seekable ? "seekable" : "not seekable", durationNs < 0 ? -1.0 : durationNs / 1e9);
    return text;
}

} // namespace media
