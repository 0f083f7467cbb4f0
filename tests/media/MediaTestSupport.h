#pragma once
// What the media tests share beside the common test support (which holds
// pictures and ffmpeg's reference frames): a graph with its interfaces, and
// the pictures it grabs and shows.
#include "GrabbingGraph.h"
#include "MediaInterfaces.h"
#include "TestPictures.h"
#include "TestSupport.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace mediatest {

using testsupport::MediaDir;
using testsupport::MediaPath;
using testsupport::ProcessEvents;
using testsupport::ProcessEventsUntil;

std::u16string Utf16(const std::string& utf8);

// A filter graph with a grabber added before rendering, as the player builds
// it, and every interface queried.
struct Graph : media::GrabbingGraph {
    HRESULT open(const std::string& path) { return GrabbingGraph::open(Utf16(path)); }
    // The next graph event: those taken while waiting for a move first.
    bool nextEvent(std::int32_t& code, LONG_PTR& param1, LONG_PTR& param2);

    struct Event {
        std::int32_t code;
        LONG_PTR param1, param2;
    };
    std::deque<Event> kept;
};

// The move just asked for, with asked as the call's answer, once it has
// settled and its picture is on screen (its EC_MOVE_SETTLED): S_OK; the
// failure that ended it on its way; asked itself when the call failed;
// E_ABORT when nothing came within timeoutMs. Other events that come
// meanwhile are kept for NextFailureOrEnd.
HRESULT Settled(Graph& g, HRESULT asked, int timeoutMs = 10000);

// The position in the graph's time format (-1 when it cannot be read); a
// seek to one as the player asks for it, settled, and the call's own answer
// alone.
std::int64_t Position(Graph& g);
HRESULT SeekTo(Graph& g, std::int64_t position);
HRESULT AskSeek(Graph& g, std::int64_t position);

// The next event that ends playback within timeoutMs: its code (0 for
// none) and, for a failure, its reason when asked for.
std::int32_t NextFailureOrEnd(Graph& g, int timeoutMs, std::string* reason = nullptr);

using testsupport::ClosestFrame;
using testsupport::Difference;
using testsupport::Picture;
using testsupport::ReferenceFrames;

// The grabber's current frame, turned from its bottom-up padded rows back
// into a top-down picture.
Picture Grabbed(ISampleGrabber& grabber);
// The frame on the video window now (BGRx from the display sink).
Picture OnScreen(media::FilterGraph& graph);
// The part of a picture no subtitle is drawn over: the upper two thirds.
Picture AboveSubtitles(Picture picture);

} // namespace mediatest
