#pragma once
// VP9 whose chroma has full width and half height (4:4:0: profile 1 in 8
// bits, profile 3 in 10 and 12), which neither decoder GStreamer 1.22 offers
// can hand on, since GStreamer has no such raw format: decoded by libvpx
// in an element of this process's own, each picture out as 4:4:4, its
// chroma rows each given twice. Registered as a static plugin when
// GStreamer starts, for those streams only (vp9parse names their layout in
// the caps), above every other VP9 decoder.
#include <gst/gst.h>

namespace media {

// The element's factory name.
inline constexpr const char* kVp9VerticalDecoderName = "tovarovp9440dec";

// Registers the element in this process's registry, once; false when that
// failed. Call after gst_init.
bool RegisterVp9VerticalDecoder();

} // namespace media
