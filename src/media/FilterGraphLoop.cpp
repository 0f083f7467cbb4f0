// The A-B loop: the stretch in stream time, and the seek that starts it.
#include "FilterGraph.h"

#include "LogQt.h"

namespace media {

namespace {
constexpr std::int64_t kNsPer100ns = 100;
} // namespace

HRESULT FilterGraph::SetLoop(std::int64_t start, std::int64_t stop)
{
    if (!rendered())
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    if (!info().seekable)
        return fail({E_FAIL, "This file cannot be positioned."});
    if (start < 0 || stop <= start)
        return fail({E_INVALIDARG, "The end of a loop must come after its start."});
    Loop::Span span;
    std::int64_t frame = -1; // where playback stands, in frame time
    if (timeFormat_ == TIME_FORMAT_FRAME) {
        const std::int64_t total = durationFrames();
        if (total > 0 && stop >= total)
            stop = total - 1;
        if (stop <= start)
            return fail({E_INVALIDARG, "The end of a loop must come after its start."});
        // From the first nanosecond of the start's frame to just before the
        // next frame after the stop's: a picture a container rounded to the
        // millisecond below stays outside.
        span = {clock().startOf(start), clock().startOf(stop + 1) - clock().stampSlack()};
        if (updatePosition())
            frame = frameAt(lastPositionNs_);
    } else {
        span = {start * kNsPer100ns, stop * kNsPer100ns};
        updatePosition();
    }
    loopStart_ = start;
    loopStop_ = stop;
    loopSpan_ = span;
    pipeline_->loop().set(span);
    qCDebug(lcMedia) << "loop from" << span.startNs / 1e9 << "s to" << span.stopNs / 1e9 << "s";

    // The segment playing now has no stop: a seek gives it the loop's.
    // Playing from before the loop runs into it; from anywhere else playing
    // goes to its start. Not playing, the picture on screen stays where the
    // loop's end is still ahead of it.
    const std::int64_t nowNs = lastPositionNs_;
    const bool running = state_ == UserState::Running;
    std::int64_t targetNs;
    if (running ? nowNs < span.startNs : nowNs < span.stopNs)
        targetNs = frame >= 0 ? clock().middleOf(frame) : nowNs;
    else
        targetNs = timeFormat_ == TIME_FORMAT_FRAME ? clock().middleOf(start) : span.startNs;
    const Failure f = seekExact(targetNs, rate_, budget());
    if (FAILED(f.code))
        return fail(f);
    return asked(f);
}

HRESULT FilterGraph::ClearLoop()
{
    if (!rendered())
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    // The segment playing now keeps its stop; at its end the pipeline goes
    // on from there (Loop.h), so clearing asks for no seek.
    loopStart_ = loopStop_ = -1;
    loopSpan_ = {};
    pipeline_->loop().clear();
    return S_OK;
}

HRESULT FilterGraph::GetLoop(std::int64_t* start, std::int64_t* stop)
{
    if (!start || !stop)
        return E_POINTER;
    *start = loopStart_;
    *stop = loopStop_;
    return loopSpan_.set() ? S_OK : S_FALSE;
}

} // namespace media
