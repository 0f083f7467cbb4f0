#include "PictureTurn.h"

namespace media {

bool SwapsSides(GstVideoOrientationMethod turn)
{
    return turn == GST_VIDEO_ORIENTATION_90R || turn == GST_VIDEO_ORIENTATION_90L ||
           turn == GST_VIDEO_ORIENTATION_UL_LR || turn == GST_VIDEO_ORIENTATION_UR_LL;
}

QSize TurnedSize(QSize size, GstVideoOrientationMethod turn)
{
    return SwapsSides(turn) ? size.transposed() : size;
}

} // namespace media
