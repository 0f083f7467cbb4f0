#include "StallWatch.h"

namespace media {

void StallWatch::start(std::int64_t nowMs)
{
    watchedNs_ = -1;
    movedAtMs_ = nowMs;
}

void StallWatch::reset()
{
    watchedNs_ = -1;
    movedAtMs_ = 0;
    hangSaid_ = false;
}

StallWatch::Verdict StallWatch::check(const PlaybackNow& now, std::int64_t nowMs)
{
    // A call that never returns is a pipeline that stopped answering,
    // whatever the user's state; the window stays free to close the file.
    if (now.busy && now.busyMs >= kStallMs) {
        if (hangSaid_)
            return Verdict::Fine;
        hangSaid_ = true;
        return Verdict::Hung;
    }
    if (!now.running)
        return Verdict::Fine;
    if (now.ended || now.buffering || now.moving || (now.positionKnown && now.positionNs != watchedNs_)) {
        watchedNs_ = now.positionKnown ? now.positionNs : -1;
        movedAtMs_ = nowMs;
    }
    constexpr std::int64_t kPastEndNs = kStallMs * 1000000;
    if (now.positionKnown && !now.ended && now.endKnown && now.positionNs > now.endNs + kPastEndNs)
        return Verdict::PastEnd;
    return nowMs - movedAtMs_ >= kStallMs ? Verdict::Stalled : Verdict::Fine;
}

} // namespace media
