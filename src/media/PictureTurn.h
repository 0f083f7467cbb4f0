#pragma once
// Turning a picture upright as its stream's image-orientation tag asks: the
// frames that flow are turned by videoflip in the display chain.
#include <QSize>

#include <gst/video/video.h>

namespace media {

// Whether the turn exchanges width and height (a quarter turn, with or
// without a mirror).
bool SwapsSides(GstVideoOrientationMethod turn);

// The size a picture of size has once turned.
QSize TurnedSize(QSize size, GstVideoOrientationMethod turn);

} // namespace media
