/*
 * Converts between nanoseconds and frame numbers, works out a frame rate from picture start times,
 * and turns decibel settings and times into factors and text. The free functions count from time
 * zero and let GStreamer's scaling helpers do the wide multiplication, so large times do not
 * overflow midway; an invalid rate gives 0. The FrameClock methods wrap them, taking startNs off
 * times going in and adding it to times coming out. Nothing here keeps state between calls.
 */
#include "FrameTime.h"

#include <cstdio>

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace media {

namespace {

constexpr std::uint64_t kMaxTime = std::uint64_t(std::numeric_limits<std::int64_t>::max());

// gst_util_uint64_scale saturates at G_MAXUINT64; our times are signed.
std::int64_t clampTime(std::uint64_t ns)
{
    // Without the cap, the saturated value would turn into -1 when cast to signed.
    return std::int64_t(ns > kMaxTime ? kMaxTime : ns);
}

} // namespace

std::int64_t FrameOfTime(std::int64_t ns, FrameRate rate)
{
    if (!rate.valid() || ns <= 0)
        return 0;
    // At 30/1 the allowance is 33333 ns: frame 1 stamped 33333333 would scale to 0.99999 and
    // truncate to 0, but with the allowance it gives 1.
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

std::int64_t StartOfFrame(std::int64_t frame, FrameRate rate)
{
    if (!rate.valid() || frame < 0)
        return 0;
    return clampTime(gst_util_uint64_scale_ceil(std::uint64_t(frame), std::uint64_t(rate.den) * GST_SECOND,
                                                std::uint64_t(rate.num)));
}

std::int64_t FramesInDuration(std::int64_t ns, FrameRate rate)
{
    if (!rate.valid() || ns <= 0)
        return 0;
    return clampTime(gst_util_uint64_scale_round(std::uint64_t(ns), rate.num, std::uint64_t(rate.den) * GST_SECOND));
}

FrameRate NominalRate(std::vector<std::int64_t> starts)
{
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // Duplicates are gone by now, so every interval is positive.
    if (starts.size() < 2)
        return {};
    std::vector<std::int64_t> intervals(starts.size() - 1);
    for (std::size_t i = 1; i < starts.size(); ++i)
        intervals[i - 1] = starts[i] - starts[i - 1];
    std::vector<std::int64_t> ordered = intervals;
    std::nth_element(ordered.begin(), ordered.begin() + ordered.size() / 2, ordered.end());
    const std::int64_t median = ordered[ordered.size() / 2];
    // A millisecond either way is the rounding of the containers that keep
    // whole milliseconds.
    const std::int64_t near = 1000000 + median / 16;
    double sum = 0;
    int count = 0;
    for (std::int64_t interval : intervals) {
        // The median itself always passes, so count is at least 1 and the division below is safe
        // from zero. Starts of 0, 33, 67 and 100 ms give intervals of 33, 34 and 33, which average
        // to 30 a second.
        if (std::llabs(interval - median) <= near) {
            sum += double(interval);
            ++count;
        }
    }
    // From one picture in 1000 s to 1000 pictures a second.
    const double fps = std::clamp(1e9 * count / sum, 0.001, 1000.0);

    const double whole = std::round(fps);
    FrameRate snapped{int(whole), 1};
    double off = std::abs(fps - whole);
    // A broadcast rate wins only when strictly closer than the whole number: 29.97 is 0.03 from 30
    // but almost nothing from 30000/1001.
    for (int broadcast : {24, 30, 48, 60, 120}) {
        const double rate = broadcast * 1000.0 / 1001.0;
        if (std::abs(fps - rate) < off) {
            snapped = {broadcast * 1000, 1001};
            off = std::abs(fps - rate);
        }
    }
    // Below half a frame a second the whole number is 0, which would be an invalid rate.
    if (snapped.num > 0 && off <= fps / 100)
        return snapped;
    // Other rates are kept to a thousandth and reduced: 12.5 becomes 12500/1000, then 25/2.
    const int thousandths = std::max(1, int(std::lround(fps * 1000)));
    const int divisor = std::gcd(thousandths, 1000);
    return {thousandths / divisor, 1000 / divisor};
}

double AmplitudeOfVolume(std::int32_t volume)
{
    if (volume <= -10000)
        return 0.0;
    // 2000 hundredths are 20 dB, a factor of ten: -2000 gives 0.1.
    return std::pow(10.0, volume / 2000.0);
}

float PanoramaOfBalance(std::int32_t balance)
{
    // Converting before abs keeps the lowest 32-bit value from overflowing. A balance of 600 cuts
    // about half.
    const double cut = 1.0 - std::pow(10.0, -std::abs(double(balance)) / 2000.0);
    return static_cast<float>(balance < 0 ? -cut : cut);
}

std::string TimeText(std::int64_t ns)
{
    const std::int64_t ms = std::max<std::int64_t>(0, ns) / 1000000;
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::int64_t FrameClock::frameOf(std::int64_t ns) const
{
    return FrameOfTime(std::max<std::int64_t>(0, ns - startNs), rate);
}

std::int64_t FrameClock::middleOf(std::int64_t frame) const
{
    const std::int64_t middle = MiddleOfFrame(frame, rate);
    // Compared by subtraction, as the sum itself could overflow; this relies on startNs not being
    // negative.
    return middle > INT64_MAX - startNs ? INT64_MAX : middle + startNs;
}

std::int64_t FrameClock::startOf(std::int64_t frame) const
{
    const std::int64_t start = StartOfFrame(frame, rate);
    return start > INT64_MAX - startNs ? INT64_MAX : start + startNs;
}

std::int64_t FrameClock::framesIn(std::int64_t ns) const
{
    // Here ns is the stream time at which the video ends, not a length: with startNs at 21 ms, an
    // end at 1021 ms is 30 frames at 30/1.
    return FramesInDuration(ns - startNs, rate);
}

std::int64_t FrameClock::stampSlack() const
{
    constexpr std::int64_t kStampSlackNs = 1000000;
    // The quarter frame is the smaller only above 250 frames a second.
    return std::min(kStampSlackNs, frameNs() / 4);
}

} // namespace media
