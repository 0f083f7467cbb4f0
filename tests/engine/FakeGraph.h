#pragma once
// Scripted stand-ins for the filter graph and the sample grabber. Every call
// the player makes is written to one log as a readable line, so tests compare
// whole call sequences; results and values come from the script.
#include "MediaInterfaces.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Which interface the fake objects leave out.
enum class Lacks { Nothing, Control, VideoWindow, Seeking, Audio, Events, GrabberInterface };

struct ScriptedEvent {
    std::int32_t code;
    LONG_PTR param1;
    LONG_PTR param2;
};

struct Script {
    Lacks lacks = Lacks::Nothing;
    // Result of an operation, by the operation's name; S_OK when absent.
    std::map<std::string, HRESULT> results;
    // Why it failed, left for the caller as the graph leaves it; by name.
    std::map<std::string, std::string> reasons;

    // Graph.
    HRESULT frameSupported = S_OK;     // IsFormatSupported(TIME_FORMAT_FRAME)
    HRESULT mediaTimeSupported = S_OK; // IsFormatSupported(TIME_FORMAT_MEDIA_TIME)
    std::int64_t duration = 3000;
    std::int64_t position = 0; // what GetCurrentPosition and GetPositions report
    std::int64_t stop = 0;
    double rate = 1.0;
    double frameSeconds = 0.04; // get_AvgTimePerFrame; 0: fails as without video
    std::int32_t style = 0x00C00000;
    std::deque<ScriptedEvent> events;

    // Grabber: the latest sample and the connected type.
    std::vector<std::uint8_t> sample;
    std::int32_t reportedSize = -2; // size the first read reports; -2: the sample's size
    std::vector<std::uint8_t> format; // the type's format block
    std::uint32_t sampleSizeField = 0; // lSampleSize of the connected type
    std::weak_ptr<IUnknown> typeObject; // pUnk handed out with the connected type

    // What happened.
    std::vector<std::string> log;
    std::function<void(const std::string&)> onCall;
    std::weak_ptr<IUnknown> graph;

    HRESULT Record(const std::string& entry, const std::string& operation);
    void Note(const std::string& entry);
    // References to the live graph object (0 when it is gone).
    long GraphRefs() const { return graph.use_count(); }
};

// Factories for the class registry.
ComPtr<IUnknown> MakeFakeGraph(Script& s);
ComPtr<IUnknown> MakeFakeGrabber(Script& s);

// A format block: VIDEOINFOHEADER for an uncompressed bottom-up picture.
std::vector<std::uint8_t> VideoFormat(std::int32_t width, std::int32_t height, std::uint16_t bitCount = 24);
