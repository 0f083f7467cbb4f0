#pragma once
// A graph set up the way the player sets it up: a sample grabber for 24-bit
// video added before rendering, and every interface the player uses queried
// from it. For the tools and tests that drive the media layer without the
// player; the player builds its own, step by step.
#include "FilterGraph.h"
#include "MediaInterfaces.h"

#include <string>

namespace media {

struct GrabbingGraph {
    // Registers the media classes and creates the graph and grabber.
    GrabbingGraph();
    // Renders file into the graph.
    HRESULT open(const std::u16string& file);

    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IBasicAudio> audio;
    ComPtr<IVideoWindow> window;
    ComPtr<IMediaEventEx> events;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    // The graph itself, for what only it can tell (statistics, elements).
    FilterGraph* impl = nullptr;
};

} // namespace media
