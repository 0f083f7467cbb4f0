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
// decoder gives the same pictures bit for bit as libvpx's and plays 1080p60
// for 1-6 % less CPU (about 11 % less when decoding alone); libvpx's comes
// first by default.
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

} // namespace

void RegisterMediaClasses()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        gst_init(nullptr, nullptr);
        PreferCheaperDecoders();
        media::InstallErrorTap();
    });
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
