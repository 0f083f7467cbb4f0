#include "FrameTime.h"

#include <gst/gst.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace media {

namespace {

constexpr std::uint64_t kMaxTime = std::uint64_t(std::numeric_limits<std::int64_t>::max());

// gst_util_uint64_scale saturates at G_MAXUINT64; our times are signed.
std::int64_t clampTime(std::uint64_t ns)
{
    return std::int64_t(ns > kMaxTime ? kMaxTime : ns);
}

} // namespace

std::int64_t FrameOfTime(std::int64_t ns, FrameRate rate)
{
    if (!rate.valid() || ns <= 0)
        return 0;
    const std::uint64_t allowance = gst_util_uint64_scale(1000000, rate.den, rate.num);
    return clampTime(gst_util_uint64_scale(std::uint64_t(ns) + allowance, rate.num,
                                           std::uint64_t(rate.den) * GST_SECOND));
}

std::int64_t MiddleOfFrame(std::int64_t frame, FrameRate rate)
{
    if (!rate.valid() || frame < 0)
        return 0;
    // 2 * frame + 1 halves: the doubling cannot overflow for any frame a
    // signed 64-bit count holds.
    const std::uint64_t halves = 2 * std::uint64_t(frame) + 1;
    return clampTime(gst_util_uint64_scale(halves, std::uint64_t(rate.den) * GST_SECOND, 2 * std::uint64_t(rate.num)));
}

std::int64_t FramesInDuration(std::int64_t ns, FrameRate rate)
{
    if (!rate.valid() || ns <= 0)
        return 0;
    return clampTime(gst_util_uint64_scale_round(std::uint64_t(ns), rate.num, std::uint64_t(rate.den) * GST_SECOND));
}

double AmplitudeOfVolume(std::int32_t volume)
{
    if (volume <= -10000)
        return 0.0;
    return std::pow(10.0, volume / 2000.0);
}

float PanoramaOfBalance(std::int32_t balance)
{
    const double cut = 1.0 - std::pow(10.0, -std::abs(double(balance)) / 2000.0);
    return static_cast<float>(balance < 0 ? -cut : cut);
}

} // namespace media
