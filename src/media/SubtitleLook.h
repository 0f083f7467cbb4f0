#pragma once
// How the subtitles of one pipeline are drawn against the picture: how
// late their cues come (the user's delay) and how large their text is. The
// overlay playbin plugs in is given its font as it is plugged in and
// whenever the size changes; a probe on its subtitle input moves each
// segment by the delay as it passes (playbin's own text offset does not
// reach the cues the overlay draws in GStreamer 1.22), so a new delay
// takes effect with the next segment.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

// The overlay's own text size is the size percentages count from.
constexpr int kSubtitleSizeBase = 100;

struct SubtitleLook {
    // Written on the GUI thread, read on the streaming thread that plugs the
    // overlay in.
    std::atomic<std::int64_t> delayNs{0};
    std::atomic<int> percent{kSubtitleSizeBase};
};

// The font the text overlay draws with at percent of its own size: its
// default is Pango's, serif at 12 points.
std::string SubtitleFont(int percent);

// Gives a subtitle overlay (playbin's subtitleoverlay) the font of the
// size the look holds. Any thread: it is taken under the overlay's lock.
void ApplySubtitleLook(GstElement* overlay, const SubtitleLook& look);

// Connects the hook that tells each subtitle overlay playbin plugs in.
void LookAfterSubtitles(GstElement* playbin, std::shared_ptr<SubtitleLook> look);

} // namespace media
