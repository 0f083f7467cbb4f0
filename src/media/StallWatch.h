#pragma once
// Whether playback that should move has stopped: a broken file can keep a
// pipeline running for ever without a picture or an end, a broken timestamp
// can leave it waiting for a moment hours ahead while its clock runs on
// past the end, and a call into GStreamer can stop returning. A rule over
// what the pipeline says now, asked once a second; the time is handed in,
// so the rule can be checked without waiting.
#include <cstdint>

namespace media {

// What the graph knows of playback at one moment.
struct PlaybackNow {
    bool running = false;       // the user has it playing
    const char* busy = nullptr; // a call into GStreamer that has not returned
    std::int64_t busyMs = 0;    // for how long
    bool ended = false;         // the end was reached
    bool buffering = false;     // a slow source is filling its buffer
    bool moving = false;        // a seek or step on its way (it has a bound of its own)
    bool positionKnown = false;
    std::int64_t positionNs = 0;
    bool endKnown = false;      // a length the file states, or that was found
    std::int64_t endNs = 0;
};

class StallWatch {
public:
    // How long playback may stand still, or run on past a stated end,
    // before it counts as stalled: far beyond any seek, step or network
    // hiccup that is not reported as buffering.
    static constexpr std::int64_t kStallMs = 5000;

    enum class Verdict {
        Fine,
        Hung,    // a call has not returned for kStallMs: said once per file
        Stalled, // running, the position has not moved for kStallMs
        PastEnd, // running, the position is kStallMs past the end
    };

    // Playback starts (or starts again) at nowMs.
    void start(std::int64_t nowMs);
    // A new file: nothing said of the last one counts.
    void reset();
    Verdict check(const PlaybackNow& now, std::int64_t nowMs);

private:
    std::int64_t watchedNs_ = -1;
    std::int64_t movedAtMs_ = 0;
    bool hangSaid_ = false;
};

} // namespace media
