#include "MediaClasses.h"

#include "ErrorTap.h"
#include "FilterGraph.h"
#include "PlayableFiles.h"
#include "PlayableTypes.h"
#include "SampleGrabber.h"

#include <gst/gst.h>

#include <algorithm>
#include <mutex>

namespace {

// Where GStreamer offers two decoders for a format, the one measured to
// cost less is ranked first, for this program only. VP9: libavcodec's
// decoder gives the same pictures bit for bit as libvpx's and decodes
// 1080p60 for about a fifth less CPU (the saving shrinks when playing on
// the clock), at the price of about 60 MB more memory; libvpx's comes first
// by default.
void PreferCheaperDecoders()
{
    struct Preference {
        const char* preferred;
        const char* over;
    };
    static constexpr Preference preferences[] = {{"avdec_vp9", "vp9dec"}};
    for (const auto& [preferred, over] : preferences) {
        GstElementFactory* better = gst_element_factory_find(preferred);
        if (!better)
            continue;
        guint rank = GST_RANK_PRIMARY;
        if (GstElementFactory* other = gst_element_factory_find(over)) {
            rank = std::max<guint>(rank, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(other)));
            gst_object_unref(other);
        }
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(better), rank + 1);
        gst_object_unref(better);
    }
}

std::once_flag initialised;

void InitialiseGStreamer()
{
    std::call_once(initialised, [] {
        gst_init(nullptr, nullptr);
        PreferCheaperDecoders();
        media::InstallErrorTap();
    });
}

// Loading a plugin is mostly the dynamic loader's work and the plugin
// registering its elements: libav alone, with its hundreds of decoders,
// takes a quarter of a second here. Loaded ahead, on a thread of its own,
// that time passes while the window is being built instead of while the
// first file opens. The rest are what playing almost any file plugs in.
void LoadCommonPlugins()
{
    static constexpr const char* plugins[] = {
        "libav",      "playback",          "typefindfunctions", "isomp4", "matroska",   "videoparsersbad",
        "audioparsers", "videoconvertscale", "volume",          "audioresample", "audioconvert", "app",
        "coreelements", "autodetect",      "pulseaudio"};
    for (const char* name : plugins)
        if (GstPlugin* plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
}

} // namespace

MediaWarmUp::MediaWarmUp()
    : thread_([] {
          InitialiseGStreamer();
          LoadCommonPlugins();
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
