#pragma once
// Our balance element (`tovarobalance`), in the sound chain's place of
// audiopanorama, which takes two channels only and so had every file mixed
// down to stereo before it.
//
// Centred, it hands the file's channels on as they are (passthrough: 5.1
// reaches the output as 5.1); where the output takes fewer, or the balance
// is moved, it mixes them down to stereo itself (the fronts whole, centre
// and surrounds at -3 dB, no LFE, scaled so nothing clips) and cuts the
// channel opposite the balance by the part `panorama` says, as
// audiopanorama's simple method does: -1 (left only) to 1 (right only).
// Moving the balance off the centre, or back, renegotiates its output only:
// nothing upstream is asked again and nothing is flushed.
//
// 32-bit float samples, interleaved, 1 to 8 channels.
#include <gst/gst.h>

namespace media {

// Registers the element in this process (once; any thread).
void RegisterBalance();

} // namespace media
