#include "MediaClasses.h"

#include "Dav1dDecoder.h"
#include "Vp9Vertical.h"
#include "ErrorTap.h"
#include "FilterGraph.h"
#include "LogQt.h"
#include "PlayableFiles.h"
#include "PlayableTypes.h"
#include "SampleGrabber.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace {

// Where GStreamer offers more than one decoder for a format, the one
// measured to cost less is ranked first, above every other decoder of that
// format, for this program only.
// VP9: libavcodec's decoder gives the same pictures bit for bit as libvpx's
// and decodes 1080p60 for about a fifth less CPU (the saving shrinks when
// playing on the clock), at the price of about 60 MB more memory; libvpx's
// comes first by default.
// MP3 (and MPEG-1/2 layers I and II): libmpg123's decoder plays a file
// for about half the CPU of libavcodec's, and libav need not be loaded.
// AV1: our own element over libdav1d (Dav1dDecoder.h); GStreamer 1.22 has
// libaom's, with which playing 1080p30 cost two thirds more CPU and exact
// seeks took about three times as long.
// GST_PLUGIN_FEATURE_RANK, GStreamer's own switch, is applied when GStreamer
// starts, before these ranks are set and before our decoder exists: where
// it names one of these decoders, it keeps the last word.
void PreferCheaperDecoders()
{
    struct Preference {
        const char* preferred;
        const char* format; // caps the other decoders take
    };
    static constexpr Preference preferences[] = {{"avdec_vp9", "video/x-vp9"},
                                                 {media::kDav1dDecoderName, "video/x-av1"},
                                                 {"mpg123audiodec", "audio/mpeg, mpegversion=(int)1"}};
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    for (const auto& [preferred, format] : preferences) {
        GstElementFactory* better = gst_element_factory_find(preferred);
        if (!better)
            continue;
        guint rank = GST_RANK_PRIMARY;
        GstCaps* caps = gst_caps_from_string(format);
        GList* others = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
        for (GList* l = others; l; l = l->next)
            if (l->data != better)
                rank = std::max<guint>(rank, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(l->data)));
        gst_plugin_feature_list_free(others);
        rank += 1;
        gst_caps_unref(caps);
        if (const auto asked = media::FeatureRankAsked(g_getenv("GST_PLUGIN_FEATURE_RANK"), preferred))
            rank = *asked;
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(better), rank);
        gst_object_unref(better);
    }
    gst_plugin_feature_list_free(decoders);
}

// VP9 with 4:4:0 chroma goes to our own decoder (Vp9Vertical.h), which
// only the parser's caps tell those streams to: the parser is put before
// every VP9 decoder, and ours above the others. It reads each picture's
// header and passes the data as it is.
void ParseVp9First()
{
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    GstCaps* caps = gst_caps_from_string("video/x-vp9");
    GList* vp9 = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    gst_caps_unref(caps);
    guint rank = GST_RANK_PRIMARY;
    for (GList* l = vp9; l; l = l->next)
        if (!g_str_equal(GST_OBJECT_NAME(l->data), media::kVp9VerticalDecoderName))
            rank = std::max<guint>(rank, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(l->data)));
    gst_plugin_feature_list_free(vp9);
    gst_plugin_feature_list_free(decoders);
    for (const auto& [name, above] : {std::pair{media::kVp9VerticalDecoderName, 1u}, std::pair{"vp9parse", 2u}}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory)
            continue;
        guint wanted = rank + above;
        if (const auto asked = media::FeatureRankAsked(g_getenv("GST_PLUGIN_FEATURE_RANK"), name))
            wanted = *asked;
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), wanted);
        gst_object_unref(factory);
    }
}

std::once_flag initialised;

void InitialiseGStreamer()
{
    std::call_once(initialised, [] {
        gst_init(nullptr, nullptr);
        if (!media::RegisterDav1dDecoder())
            qCWarning(lcMedia) << "the AV1 decoder over libdav1d could not be registered";
        PreferCheaperDecoders();
        if (!media::RegisterVp9VerticalDecoder())
            qCWarning(lcMedia) << "the VP9 4:4:0 decoder over libvpx could not be registered";
        ParseVp9First();
        media::InstallErrorTap();
    });
}

// Loading a plugin is mostly the dynamic loader's work and the plugin
// registering its elements: libav alone, with its hundreds of decoders,
// takes a quarter of a second here. Loaded ahead, on a thread of its own,
// that time passes while the window is being built instead of while the
// first file opens. The rest are what playing almost any file plugs in.
// GStreamer loads one plugin at a time, under one lock: libav comes last,
// so that the open waits for it only once it needs a decoder of libav's,
// not to build playbin, find the type and start the demuxer.
void LoadCommonPlugins(bool video)
{
    static constexpr const char* plugins[] = {
        "coreelements", "playback",  "typefindfunctions", "isomp4",       "matroska",     "videoparsersbad",
        "audioparsers", "videoconvertscale", "volume",    "audioresample", "audioconvert", "app",
        "autodetect",   "pulseaudio", "libav"};
    for (const char* name : plugins) {
        // libav and the hundred libraries it links cost 60-75 ms of CPU to
        // load: a sound file rarely needs it (MP3, FLAC, Vorbis and Opus
        // have decoders of their own).
        if (!video && std::string_view(name) == "libav")
            continue;
        if (GstPlugin* plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
    }
}

} // namespace

MediaWarmUp::MediaWarmUp(std::vector<std::string> files)
    : thread_([files = std::move(files)] {
          InitialiseGStreamer();
          LoadCommonPlugins(files.empty() || !std::all_of(files.begin(), files.end(), media::SoundByName));
      })
{
}

MediaWarmUp::~MediaWarmUp()
{
    thread_.join();
}

void RegisterMediaClasses()
{
    InitialiseGStreamer();
    SetPlayableExtensionsSource([] {
        // The registry does not change while the program runs: asked once.
        static const std::vector<std::string> extensions = media::PlayableTypeExtensions();
        return extensions;
    });
    CoRegisterClass(CLSID_FilterGraph, [] { return ComPtr<IUnknown>(std::make_shared<media::FilterGraph>()); });
    CoRegisterClass(CLSID_SampleGrabber, [] { return ComPtr<IUnknown>(std::make_shared<media::SampleGrabber>()); });
}

void SetGstDebugLevel(int level)
{
    gst_debug_set_active(TRUE);
    gst_debug_set_default_threshold(static_cast<GstDebugLevel>(level));
}

namespace media {

std::optional<unsigned> FeatureRankAsked(const char* setting, std::string_view feature)
{
    if (!setting)
        return std::nullopt;
    std::optional<unsigned> asked;
    std::string_view rest(setting);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != feature)
            continue;
        const std::string value(entry.substr(colon + 1));
        static constexpr std::pair<const char*, unsigned> names[] = {{"none", GST_RANK_NONE},
                                                                     {"marginal", GST_RANK_MARGINAL},
                                                                     {"secondary", GST_RANK_SECONDARY},
                                                                     {"primary", GST_RANK_PRIMARY},
                                                                     {"max", G_MAXINT}};
        bool named = false;
        for (const auto& [name, rank] : names)
            if (g_ascii_strcasecmp(value.c_str(), name) == 0) {
                asked = rank;
                named = true;
            }
        if (named)
            continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(value.c_str(), &end, 10);
        if (!value.empty() && *end == '\0' && number <= G_MAXINT)
            asked = unsigned(number);
    }
    return asked; // the last entry for it counts
}

} // namespace media
