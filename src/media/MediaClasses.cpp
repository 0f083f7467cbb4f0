#include "MediaClasses.h"

#include "ErrorTap.h"
#include "FilterGraph.h"
#include "PlayableFiles.h"
#include "PlayableTypes.h"
#include "SampleGrabber.h"

#include <gst/gst.h>

#include <mutex>

void RegisterMediaClasses()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        gst_init(nullptr, nullptr);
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
