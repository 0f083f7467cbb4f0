#pragma once
// The picture a sound file carries of itself (an MP3's or M4A's cover), as
// its tags hold it: the encoded image, for the window to decode.
#include <gst/gst.h>

#include <cstdint>
#include <vector>

namespace media {

// GUI thread, on a prerolled playbin: the file's cover (the front cover
// where several pictures are tagged, else the first, else a preview
// picture) as encoded in the file; empty when it has none.
std::vector<std::uint8_t> CoverImage(GstElement* playbin);

} // namespace media
