#include "FilterGraph.h"

#include "LogQt.h"
#include "StepBack.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

constexpr std::int64_t kNsPer100ns = 100;

// The speeds offered, as in other players. Measured on this pipeline, sound
// and video keep their rate exactly from 0.01 to 100 (a 320x240 video keeps
// up to about 32 and then plays as fast as it decodes); GStreamer's sound
// filters crash at 2^21, and a pipeline left at 1e-6 cannot be shut down.
constexpr double kMinRate = 0.01;
constexpr double kMaxRate = 100.0;

} // namespace

// ---------------------------------------------------------------------------
// Time

void FilterGraph::takeScan()
{
    if (scanTaken_ || !scannedNs_ || *scannedNs_ <= 0)
        return;
    scanTaken_ = true;
    // The demuxer of a file that states too short a length clamps every
    // seek to it: the graph learns the true length together with a
    // pipeline that reads it, never before.
    const std::int64_t ns = *scannedNs_;
    constexpr std::int64_t kMs = 1'000'000; // containers keep whole milliseconds
    if (info().durationStated && ns > info().durationNs + kMs)
        restateLength(ns);
}

bool FilterGraph::knownDuration(std::int64_t& ns)
{
    takeScan();
    if (scanTaken_) {
        ns = durationNs_ = *scannedNs_;
        return true;
    }
    // Some files learn their duration only while playing: ask each time.
    if (std::int64_t now; pipeline_->duration(now))
        durationNs_ = now;
    ns = durationNs_;
    return ns >= 0;
}

std::int64_t FilterGraph::frameAt(std::int64_t ns) const
{
    // A still picture reached by a step sits at its own start, which a
    // container that keeps whole milliseconds may round to just before its
    // frame: it counts in that frame, as the step back counts the picture
    // it lands on.
    if (state_ != UserState::Running) {
        const VideoOutput::Picture shown = pipeline_->shownPicture();
        if (shown.valid() && shown.exact && shown.pts == ns)
            return clock().frameOf(ns + clock().stampSlack());
    }
    return clock().frameOf(ns);
}

std::int64_t FilterGraph::durationFrames()
{
    std::int64_t ns;
    if (!knownDuration(ns))
        return -1;
    return clock().framesIn(ns);
}

HRESULT FilterGraph::IsFormatSupported(const GUID& format)
{
    if (format == TIME_FORMAT_FRAME)
        return frameTime() && info().seekable ? S_OK : S_FALSE;
    if (format == TIME_FORMAT_MEDIA_TIME)
        return rendered() && info().seekable ? S_OK : S_FALSE;
    return S_FALSE;
}

HRESULT FilterGraph::GetDuration(std::int64_t* duration)
{
    if (!duration)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    std::int64_t ns;
    if (!knownDuration(ns))
        return fail({E_FAIL, "The duration of the file is not known yet."});
    if (timeFormat_ == TIME_FORMAT_FRAME)
        *duration = clock().framesIn(ns);
    else
        *duration = ns / kNsPer100ns;
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                                       const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    const GUID& to = targetFormat ? *targetFormat : timeFormat_;
    const GUID& from = sourceFormat ? *sourceFormat : timeFormat_;
    const bool framesKnown = frameTime();
    for (const GUID* format : {&to, &from}) {
        if (*format != TIME_FORMAT_MEDIA_TIME && !(*format == TIME_FORMAT_FRAME && framesKnown))
            return E_INVALIDARG;
    }
    if (source < 0)
        return E_INVALIDARG;
    if (to == from) {
        *target = source;
        return S_OK;
    }
    *target = from == TIME_FORMAT_FRAME ? clock().startOf(source) / kNsPer100ns : frameAt(source * kNsPer100ns);
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(std::int64_t* current)
{
    if (!current)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    updatePosition();
    if (timeFormat_ == TIME_FORMAT_FRAME)
        *current = frameAt(lastPositionNs_);
    else
        *current = lastPositionNs_ / kNsPer100ns;
    return S_OK;
}

bool FilterGraph::updatePosition()
{
    // While a seek or step is on its way the pipeline reports where it was;
    // the position is where it goes.
    std::int64_t ns;
    if (pipeline_->moving() || !pipeline_->position(ns))
        return false;
    // Not playing, the picture on screen is where playback stands, and the
    // next step goes on from it. Paused after playing, the clock stopped
    // somewhere before or inside the picture the sink holds, by as much as
    // the video path's latency: only the picture says which frame it is.
    // A picture a seek clipped to its target started earlier, in a frame
    // before: there the target is the position.
    if (state_ != UserState::Running && frameTime() && !pipeline_->changing(0)) {
        const VideoOutput::Picture shown = pipeline_->shownPicture();
        const std::int64_t frameNs = clock().middleOf(1) - clock().middleOf(0);
        if (shown.valid() && shown.exact && (!sought_ || (shown.pts > ns && shown.pts - ns < frameNs)))
            ns = shown.pts;
    }
    lastPositionNs_ = ns;
    return true;
}

HRESULT FilterGraph::SetTimeFormat(const GUID& format)
{
    if (IsFormatSupported(format) != S_OK)
        return E_INVALIDARG;
    timeFormat_ = format;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = timeFormat_;
    return S_OK;
}

HRESULT FilterGraph::GetPositions(std::int64_t* current, std::int64_t* stop)
{
    if (current) {
        if (HRESULT hr = GetCurrentPosition(current); FAILED(hr))
            return hr;
    }
    if (stop) {
        if (HRESULT hr = GetDuration(stop); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Stepping back goes through the graph's own seeks, which keep the
// position and whether a seek found the picture, each slice of it within
// the time one call may wait.
class FilterGraph::Stepping : public Stepper {
public:
    Stepping(FilterGraph& graph, const Budget& budget) : graph_(graph), budget_(budget) {}
    Failure seek(std::int64_t ns) override { return graph_.seekExact(ns, graph_.rate_, budget_); }
    Failure step() override { return graph_.move_.step(budget_.leftMs()); }
    Picture shown() const override { return graph_.pipeline_->shownPicture(); }
    Picture before() const override { return graph_.pipeline_->pictureBefore(); }
    bool timeLeft() const override { return budget_.leftMs() > 0; }

private:
    FilterGraph& graph_;
    const Budget budget_;
};

HRESULT FilterGraph::SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t*,
                                  std::uint32_t stopFlags)
{
    constexpr std::uint32_t kPositioningMask = 0x3;
    // Playback always runs to the end of the file: a stop position is not
    // offered.
    if ((stopFlags & kPositioningMask) != AM_SEEKING_NoPositioning)
        return E_NOTIMPL;
    const std::uint32_t positioning = currentFlags & kPositioningMask;
    if (positioning == AM_SEEKING_NoPositioning)
        return S_OK;
    if (positioning != AM_SEEKING_AbsolutePositioning)
        return E_NOTIMPL;
    if (!current)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    if (!info().seekable)
        return fail({E_FAIL, "This file cannot be positioned."});
    if (*current < 0)
        return E_INVALIDARG;

    const Budget allowed = budget();
    std::int64_t targetNs;
    if (timeFormat_ == TIME_FORMAT_FRAME) {
        // A frame past the end goes to the last frame, so that a picture
        // stays on screen; the file then ends as soon as it runs.
        std::int64_t frame = *current;
        const std::int64_t total = durationFrames();
        if (total > 0 && frame >= total)
            frame = total - 1;
        // One frame forward from a still picture is a step: it decodes just
        // the next picture instead of seeking back to a key frame. One frame
        // back is the picture decoded before the one shown. Both need the
        // picture in place: while the pipeline is still on its way to one,
        // the frame is sought like any other.
        if (state_ != UserState::Running && !pipeline_->moving() && !pipeline_->changing(0) && updatePosition()) {
            const std::int64_t nowNs = lastPositionNs_;
            if (frame == frameAt(nowNs) + 1) {
                if (Failure f = stepForward(frame, allowed); SUCCEEDED(f.code)) {
                    if (f.code == S_FALSE || !updatePosition())
                        lastPositionNs_ = clock().middleOf(frame);
                    return asked(f);
                }
            } else if (frame + 1 == frameAt(nowNs)) {
                // Where it takes longer than a call may wait, it goes on by
                // itself, slice by slice.
                auto search = std::make_shared<StepBackSearch>(clock(), frame);
                Stepping stepping(*this, allowed);
                const Failure f = search->advance(stepping);
                if (FAILED(f.code))
                    return fail(f);
                return asked(f, [this, search] {
                    Stepping slice(*this, budget());
                    return search->advance(slice);
                });
            }
        }
        targetNs = clock().middleOf(frame);
    } else {
        // A time past the end goes to the end: the middle of the last frame
        // of a video, the very end of a sound.
        targetNs = *current * kNsPer100ns;
        std::int64_t endNs;
        if (knownDuration(endNs) && targetNs >= endNs) {
            targetNs = endNs;
            if (frameTime())
                targetNs = clock().middleOf(std::max<std::int64_t>(0, clock().frameOf(endNs) - 1));
        }
    }
    Failure f = seekExact(targetNs, rate_, allowed);
    if (FAILED(f.code))
        return fail(f);
    return asked(f);
}

Failure FilterGraph::seekExact(std::int64_t ns, double rate, const Budget& budget, bool again)
{
    lastPositionNs_ = ns;
    sought_ = true;
    return move_.seek(ns, rate, budget.leftMs(), again);
}

HRESULT FilterGraph::asked(const Failure& result, Move::Rest rest)
{
    return move_.asked(
        result,
        [this]() -> std::int64_t {
            std::int64_t frame = -1;
            return rendered() && timeFormat_ == TIME_FORMAT_FRAME && GetCurrentPosition(&frame) == S_OK ? frame : -1;
        },
        std::move(rest));
}

Failure FilterGraph::stepForward(std::int64_t frame, const Budget& budget)
{
    const VideoOutput::Picture from = pipeline_->shownPicture();
    Failure f = move_.step(budget.leftMs());
    if (FAILED(f.code))
        return f;
    sought_ = false;
    // Paused after playing behind, the pictures decoded before the pause
    // can lack some that were left out to catch up, and the step went over
    // them. The decoder marks the picture after those it left out; our own
    // converters leave late pictures out after the tap, which then counts
    // more than one picture for the step. A seek back to the picture
    // stepped from decodes every picture again; the step from there is the
    // next one. (A long picture of variable-rate video is no gap: the tap
    // saw nothing between.)
    const VideoOutput::Picture reached = pipeline_->shownPicture();
    if (f.code != S_OK || !from.valid() || !reached.valid())
        return f;
    if (!reached.afterGap && reached.serial == from.serial + 1)
        return f;
    qCDebug(lcMedia) << "the step went over pictures left out while playing; stepping again after a seek";
    f = seekExact(from.pts, rate_, budget);
    if (FAILED(f.code))
        return f;
    if (f.code == S_FALSE)
        return seekExact(clock().middleOf(frame), rate_, budget); // still on its way: sought like any frame
    f = move_.step(budget.leftMs());
    if (SUCCEEDED(f.code))
        sought_ = false;
    return f;
}


HRESULT FilterGraph::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = rate_;
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate)
{
    // GStreamer asserts on 0 and plays backwards on negative rates; neither
    // is a speed the player offers.
    if (!(rate > 0) || !std::isfinite(rate))
        return fail({E_INVALIDARG, "The playback rate must be a positive number."});
    if (rate < kMinRate || rate > kMaxRate)
        return fail({E_INVALIDARG, "Speeds from 0.01× to 100× can be played."});
    if (!rendered())
        return VFW_E_WRONG_STATE;
    if (rate == rate_)
        return S_OK;
    // A flushing seek to where the file is now carries the new rate; it
    // works the same in every container, unlike an instant rate change.
    std::int64_t ns = lastPositionNs_;
    if (updatePosition() && frameTime() && state_ != UserState::Running)
        ns = clock().middleOf(frameAt(lastPositionNs_));
    const Failure f = seekExact(ns, rate, budget());
    if (FAILED(f.code))
        return fail(f);
    rate_ = rate;
    return asked(f);
}

} // namespace media
