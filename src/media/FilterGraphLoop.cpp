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
    if (!pipeline_->takesSegmentSeeks())
        return fail({E_FAIL, "This file cannot be played in a loop."});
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
        // From just inside the start's frame to just before the frame after
        // the stop's, by the most a container that keeps whole milliseconds
        // moves a picture's start: the decoder keeps every picture that
        // overlaps its segment, clipped, and the frames on either side must
        // not overlap it by a sliver.
        const std::int64_t slack = clock().stampSlack();
        span = {clock().startOf(start) + slack, clock().startOf(stop + 1) - slack, clock().startOf(stop + 1) + slack};
        if (updatePosition())
            frame = frameAt(lastPositionNs_);
    } else {
        span = {start * kNsPer100ns, stop * kNsPer100ns, stop * kNsPer100ns};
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
    if (FAILED(f.code)) {
        // Without the loop the file plays as before.
        loopStart_ = loopStop_ = -1;
        loopSpan_ = {};
        pipeline_->loop().clear();
        return fail(f);
    }
    return asked(f);
}

HRESULT FilterGraph::ClearLoop()
{
    if (!rendered())
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    loopStart_ = loopStop_ = -1;
    loopSpan_ = {};
    pipeline_->loop().clear();
    // Playing, the segment playing now keeps its stop, and at its end the
    // pipeline goes on from there without a flush (Loop.h). Not playing,
    // the pictures of the next round may already wait behind the one on
    // screen (the demuxer runs ahead to the stop as soon as it can): a seek
    // to that picture lets them go.
    if (state_ == UserState::Running)
        return S_OK;
    std::int64_t targetNs = lastPositionNs_;
    if (updatePosition())
        targetNs = frameTime() ? clock().middleOf(frameAt(lastPositionNs_)) : lastPositionNs_;
    const Failure f = seekExact(targetNs, rate_, budget());
    if (FAILED(f.code))
        return fail(f);
    return asked(f);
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
