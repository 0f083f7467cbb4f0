#pragma once
// Turning a picture upright as its stream's image-orientation tag asks. The
// frames that flow are turned by videoflip in the display chain; a still
// drawn outside the pipeline is turned here, pixel for pixel the same way.
#include "GstRef.h"

#include <QSize>

#include <gst/video/video.h>

namespace media {

// Whether the turn exchanges width and height (a quarter turn, with or
// without a mirror).
bool SwapsSides(GstVideoOrientationMethod turn);

// The size a picture of size has once turned.
QSize TurnedSize(QSize size, GstVideoOrientationMethod turn);

// Writes src turned into dst; both are BGRx (any 32-bit packed format), and
// dst has src's turned size. False, with dst untouched, when they do not fit
// together or the turn is not one of the eight fixed ones.
bool TurnPicture(const GstVideoFrame& src, GstVideoFrame& dst, GstVideoOrientationMethod turn);

// A still of frame as the display chain would show it: converted to BGRx and
// scaled in one step to shown (the upright size), then turned, keeping the
// frame's times; its sample carries caps and segment (may be null). Null
// when the frame cannot be read or converted. With deinterlace, an
// interlaced frame is drawn from its top field alone, as the chain's
// deinterlacer shows it.
GstRef<GstSample> DrawStill(const GstVideoInfo& in, GstBuffer* frame, const GstSegment* segment, QSize shown,
                            GstVideoOrientationMethod turn, GstCaps* caps, bool deinterlace = false);

// Whether frame, of format in, holds two fields woven together.
bool Interlaced(const GstVideoInfo& in, GstBuffer* frame);

} // namespace media
