#pragma once
// How a picture's colours are to be read: the colour description stated
// whole wherever the caps leave a part of it unknown, and the stream's own
// description before the one its container gives.
#include <gst/gst.h>
#include <gst/video/video.h>

namespace media {

// stated, with every part it leaves unknown taken from fallback, and what
// is still unknown after that from GStreamer's default for the picture's
// format and size. GStreamer takes a colorimetry with any part unknown for
// none at all (and so a full range for a limited one).
GstVideoColorimetry WholeColorimetry(GstVideoColorimetry stated, const GstVideoColorimetry& fallback,
                                     GstVideoFormat format, int width, int height);
inline GstVideoColorimetry WholeColorimetry(const GstVideoColorimetry& stated, GstVideoFormat format, int width,
                                            int height)
{
    return WholeColorimetry(stated, GstVideoColorimetry{}, format, width, height);
}

// On the streaming thread that plugs element in: hooks on the elements
// whose colours GStreamer would otherwise read otherwise than the stream
// says. A VP8 decoder's pictures are BT.601 wherever nothing else is said
// (the format knows no other), not the default for their size; an H.264 or
// HEVC parser states the colour of the stream's own parameter sets before
// the container's, which qtdemux gives without its range.
void WatchColours(GstElement* element);

} // namespace media
