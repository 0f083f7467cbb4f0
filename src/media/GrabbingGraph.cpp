/*
 * Creates a filter graph with a 24-bit RGB sample grabber already in it, so that a file rendered
 * later finds the grabber there; without a graph, open() returns E_FAIL.
 */
#include "GrabbingGraph.h"

#include "MediaClasses.h"

namespace media {

GrabbingGraph::GrabbingGraph()
{
    RegisterMediaClasses();
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, builder);
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, grabberFilter);
    QueryInterface(grabberFilter, grabber);
    if (!builder || !grabber)
        return;
    builder->AddFilter(grabberFilter, u"GRABBER");
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    grabber->SetMediaType(&type);
    grabber->SetBufferSamples(1);
    grabber->SetOneShot(0);
    QueryInterface(builder, control);
    QueryInterface(builder, seeking);
    QueryInterface(builder, audio);
    QueryInterface(builder, window);
    QueryInterface(builder, events);
    // Borrowed from the object that builder holds, so it must not outlive it; null if the graph is
    // some other class.
    impl = dynamic_cast<FilterGraph*>(builder.get());
}

HRESULT GrabbingGraph::open(const std::u16string& file)
{
    if (!builder)
        return E_FAIL;
    return builder->RenderFile(file, nullptr);
}

} // namespace media
