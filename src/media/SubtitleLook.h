#pragma once
// How the subtitles of one pipeline are drawn against the picture: how
// late their cues come (the user's delay) and how large their text is. The
// overlay playbin plugs in is told as it is plugged in, and again whenever
// the user changes either; a delay is an offset on the running time of the
// overlay's subtitle input, since playbin's own text offset does not reach
// the cues the overlay draws (GStreamer 1.22).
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

// Tells a subtitle overlay (playbin's subtitleoverlay) what look holds.
// Any thread: both settings are taken under the elements' own locks.
void ApplySubtitleLook(GstElement* overlay, const SubtitleLook& look);

// Connects the hook that tells each subtitle overlay playbin plugs in.
void LookAfterSubtitles(GstElement* playbin, std::shared_ptr<SubtitleLook> look);

} // namespace media
