#pragma once
// AV1 decoded by libdav1d, as an element of this program's own. GStreamer
// 1.22 as Debian ships it decodes AV1 only through libaom, which is slower
// (playing 1080p30 cost two thirds more CPU, exact seeks took about three
// times as long); the element is a static plugin of this process, registered
// when GStreamer starts, and ranked first for AV1 here only
// (MediaClasses.cpp).
//
// What it does, on GstVideoDecoder: one temporal unit in (each is one shown
// picture), each picture out with the times of the unit it came from;
// frame threads with a small frame delay (Dav1dDecoder.cpp); a flush (seek) empties
// dav1d, the end of the stream and a drain take out every picture still
// inside; the format of each picture decides the output caps (a new
// sequence may change its size, layout or depth), with the colour of the
// sequence header where the container states none. Pictures are copied
// into buffers of the pool negotiated downstream; a picture before the
// segment (the way to an exact seek's target) is not copied at all, and one
// too late for the clock (QoS) is dropped by the base class.
//
// Exact seeks: every picture on the way to the target is decoded. dav1d
// 1.0 cannot leave out pictures nothing refers to (frame-type skipping came
// with 1.1), and turning its in-loop filters off would change the reference
// pictures, so the target would not be the picture ffmpeg decodes; SeekSkip
// leaves this decoder alone.
#include <gst/gst.h>

namespace media {

// The element's factory name.
inline constexpr const char* kDav1dDecoderName = "tovarodav1ddec";

// Registers the element in this process's registry, once; false when that
// failed. Call after gst_init.
bool RegisterDav1dDecoder();

} // namespace media
