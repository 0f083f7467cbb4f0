#include "FilterGraph.h"

#include "LogQt.h"
#include "Trace.h"
#include "Tracks.h"
#include "WindowQt.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace media {

namespace {

// The style a video window starts with: an overlapped window that clips its
// siblings and children. Kept for the caller; it changes nothing on screen.
constexpr std::int32_t kDefaultWindowStyle = 0x06CF0000;

constexpr std::int64_t kNsPer100ns = 100;

// Containers that keep whole milliseconds (Matroska, WebM) put a picture's
// start up to a millisecond before its exact time.
constexpr std::int64_t kStampSlackNs = 1000000;

// The speeds offered, as in other players. Measured on this pipeline, sound
// and video keep their rate exactly from 0.01 to 100 (a 320x240 video keeps
// up to about 32 and then plays as fast as it decodes); GStreamer's sound
// filters crash at 2^21, and a pipeline left at 1e-6 cannot be shut down.
constexpr double kMinRate = 0.01;
constexpr double kMaxRate = 100.0;

// How long one call may keep the window waiting on the pipeline, all its
// waits together. A seek or step that takes longer goes on by itself; its
// failure, should it fail, arrives as a graph event.
constexpr int kAnswerMs = 400;
std::atomic<int> answerMs{kAnswerMs};

std::string localPath(const std::u16string& file)
{
    return QFile::encodeName(QString::fromStdU16String(file)).toStdString();
}

} // namespace

class Budget {
public:
    Budget() : until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(answerMs.load())) {}
    int leftMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
        return int(std::max<std::int64_t>(0, left.count()));
    }

private:
    std::chrono::steady_clock::time_point until_;
};

void SetAnswerBudget(int ms)
{
    answerMs = ms > 0 ? ms : kAnswerMs;
}

FilterGraph::FilterGraph() : style_(kDefaultWindowStyle)
{
    // Without an event loop nothing would ever tick; the waits still bound
    // every call.
    if (QCoreApplication::instance()) {
        stallTimer_ = new QTimer();
        stallTimer_->setInterval(1000);
        QObject::connect(stallTimer_, &QTimer::timeout, [this] { watchForStall(); });
        moveTimer_ = new QTimer();
        moveTimer_->setInterval(50);
        QObject::connect(moveTimer_, &QTimer::timeout, [this] { followMove(); });
    }
}

FilterGraph::~FilterGraph()
{
    teardown();
    delete stallTimer_;
    delete moveTimer_;
    delete widget_.data();
}

HRESULT FilterGraph::fail(const Failure& failure)
{
    LogFailure("graph:", failure);
    lastError_ = failure.reason;
    SetErrorDescription(failure.reason);
    return failure.code;
}

HRESULT FilterGraph::notOffered(const char* reason)
{
    // Not a failure but what the file is: the caller is told why, the log
    // does not count it as an error.
    qCDebug(lcMedia) << "not offered:" << reason;
    SetErrorDescription(reason);
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Building

HRESULT FilterGraph::AddFilter(const ComPtr<IBaseFilter>& filter, const std::u16string&)
{
    if (!filter)
        return E_POINTER;
    auto grabber = std::dynamic_pointer_cast<SampleGrabber>(filter);
    if (!grabber)
        return fail({E_NOTIMPL, "Only the sample grabber can be added to this graph."});
    if (grabber_ && grabber_ != grabber)
        return fail({E_NOTIMPL, "The graph already holds a sample grabber."});
    // It joins the video branch when the next file is rendered.
    grabber_ = std::move(grabber);
    return S_OK;
}

void FilterGraph::teardown()
{
    if (stallTimer_)
        stallTimer_->stop();
    if (moveTimer_)
        moveTimer_->stop();
    scan_.reset();
    scannedNs_.reset();
    scanTaken_ = false;
    reportedDurationNs_ = -1;
    pipeline_.reset();
    frames_->take();
    if (grabber_)
        grabber_->store()->reset();
    events_->clear();
    durationNs_ = -1;
    lastPositionNs_ = 0;
    state_ = UserState::Stopped;
    timeFormat_ = TIME_FORMAT_MEDIA_TIME;
    rate_ = 1.0;
    volume_ = balance_ = 0;
    pendingAudio_ = -1;
    hangReported_ = false;
    sought_ = false;
    if (widget_)
        widget_->setHasVideo(false);
}

HRESULT FilterGraph::RenderFile(const std::u16string& file, const char16_t* playList)
{
    if (playList)
        return E_INVALIDARG;
    ClearErrorDescription();
    lastError_.clear();
    // Rendering again replaces the previous file.
    teardown();
    // Frames put from here on are the new file's.
    const std::uint64_t framesBefore = frames_->delivered();

    const std::string path = localPath(file);
    ++opened_;
    if (Failure f = CheckMediaPath(path); FAILED(f.code)) {
        qCDebug(lcMedia).noquote() << "refused" << QString::fromStdU16String(file) << ":" << QString::fromStdString(f.reason);
        return fail(f);
    }
    Pipeline::Outputs outputs{frames_, grabber_ ? grabber_->store() : nullptr, events_};
    if (Failure f = Pipeline::Open(path, outputs, pipeline_); FAILED(f.code))
        return fail(f);
    path_ = path;
    durationNs_ = info().durationNs;
    // The playing pipeline's figure is what the file states, or an estimate
    // from what it has read so far; the scan's replaces it, and the window
    // hears of it. A sound file without a stated length is read whole; a
    // video file from just before where it says it ends.
    const bool soundOnly = info().hasAudio && !info().hasVideo;
    if ((soundOnly && !info().durationStated) || (info().hasVideo && info().seekable)) {
        auto found = std::make_shared<std::atomic<std::int64_t>>(-1);
        scannedNs_ = found;
        constexpr std::int64_t kBeforeEndNs = 2'000'000'000;
        const std::int64_t from = soundOnly || durationNs_ <= 0 ? 0 : std::max<std::int64_t>(0, durationNs_ - kBeforeEndNs);
        scan_ = std::make_unique<DurationScan>(
            path, soundOnly ? DurationScan::Until::LastSound : DurationScan::Until::LastPacket, from,
            [this, found, events = events_, stated = durationNs_, opened = opened_](std::int64_t ns) {
                found->store(ns);
                // Containers keep whole milliseconds.
                if (stated >= 0 && std::llabs(ns - stated) <= 1'000'000)
                    return;
                events->push(EC_DURATION_CHANGED, 0, 0);
                // Taken at once, should nothing ask for the length first.
                // On the scan's thread, which ends before this graph does
                // (teardown stops the scan first); the timer's queued call
                // is dropped with the timer.
                if (stallTimer_)
                    QMetaObject::invokeMethod(
                        stallTimer_, [this, opened] {
                            if (opened == opened_)
                                takeScan();
                        },
                        Qt::QueuedConnection);
            });
    }
    // A built graph starts stopped (paused underneath, so that the picture
    // and the position are there as soon as it is asked for them).
    state_ = UserState::Stopped;
    if (stallTimer_)
        stallTimer_->start();
    if (VideoWidget* w = ensureWidget()) {
        w->setSourceAspect(info().aspect);
        w->setHasVideo(info().hasVideo);
        setTargetSize(w->requestedSize());
        if (TraceOn() && info().hasVideo)
            w->traceWhenShown(VideoWidget::ShownWait::FirstFrame, framesBefore, -1, [] { Trace("first-frame"); });
    }
    return S_OK;
}

void FilterGraph::restateLength(std::int64_t ns)
{
    const StatedLength field = FindStatedLength(path_);
    if (!rendered() || !field.found())
        return;
    qCDebug(lcMedia) << "the file states" << info().durationNs / 1e9 << "s of the" << ns / 1e9
                     << "s it holds: opening it again with its true length";
    // Where playback stands, and what the user chose, carry over.
    std::int64_t at = lastPositionNs_;
    if (updatePosition())
        at = frameTime() && state_ != UserState::Running ? middleOf(frameAt(lastPositionNs_)) : lastPositionNs_;
    const std::int32_t audio = pendingAudio_ >= 0 ? pendingAudio_ : CurrentTrack(pipeline(), TrackKind::Audio);
    const std::int32_t text = pipeline_->subtitlesHidden() ? -1 : CurrentTrack(pipeline(), TrackKind::Text);
    const bool running = state_ == UserState::Running;

    // The pipeline playing on stays until the new one is in place; should
    // the new one fail, playback goes on as it was.
    std::unique_ptr<Pipeline> again;
    Pipeline::Outputs outputs{frames_, grabber_ ? grabber_->store() : nullptr, events_};
    if (Failure f = Pipeline::Open(path_, outputs, again, {field, ns}); FAILED(f.code)) {
        LogFailure("opening again with the true length:", f);
        return;
    }
    if (moveTimer_)
        moveTimer_->stop();
    pipeline_ = std::move(again);
    if (widget_)
        setTargetSize(widget_->requestedSize());
    if (info().hasAudio) {
        pipeline_->setVolume(AmplitudeOfVolume(volume_), 0);
        pipeline_->setPanorama(PanoramaOfBalance(balance_));
    }
    pendingAudio_ = -1;
    if (audio != CurrentTrack(pipeline(), TrackKind::Audio)) {
        if (running)
            pipeline_->selectTrack(TrackKind::Audio, audio, 0);
        else
            pendingAudio_ = audio; // switched when playback runs, as any choice made while paused
    }
    if (text != CurrentTrack(pipeline(), TrackKind::Text))
        pipeline_->selectTrack(TrackKind::Text, text, Budget().leftMs(), !running);
    lastPositionNs_ = at;
    sought_ = true;
    const Failure sought = pipeline_->seek(at, rate_, Budget().leftMs());
    const Failure f = FAILED(sought.code) || !running ? sought : pipeline_->play(Budget().leftMs());
    if (FAILED(f.code)) {
        LogFailure("opening again with the true length:", f);
        events_->push(EC_ERRORABORT, f.code, 0, f.reason);
        return;
    }
    followed(sought);
}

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

std::int64_t FilterGraph::frameOf(std::int64_t ns) const
{
    return FrameOfTime(std::max<std::int64_t>(0, ns - info().videoStartNs), info().rate);
}

std::int64_t FilterGraph::middleOf(std::int64_t frame) const
{
    const std::int64_t middle = MiddleOfFrame(frame, info().rate);
    return middle > INT64_MAX - info().videoStartNs ? INT64_MAX : middle + info().videoStartNs;
}

std::int64_t FilterGraph::frameStart(std::int64_t frame) const
{
    const std::int64_t start = StartOfFrame(frame, info().rate);
    return start > INT64_MAX - info().videoStartNs ? INT64_MAX : start + info().videoStartNs;
}

std::int64_t FilterGraph::framesIn(std::int64_t ns) const
{
    return FramesInDuration(ns - info().videoStartNs, info().rate);
}

std::int64_t FilterGraph::stampSlack() const
{
    // Never more than a quarter of a frame, should frames be that short.
    return std::min(kStampSlackNs, (middleOf(1) - middleOf(0)) / 4);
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
            return frameOf(ns + stampSlack());
    }
    return frameOf(ns);
}

std::int64_t FilterGraph::durationFrames()
{
    std::int64_t ns;
    if (!knownDuration(ns))
        return -1;
    return framesIn(ns);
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
        *duration = framesIn(ns);
    else
        *duration = ns / kNsPer100ns;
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
        const std::int64_t frameNs = middleOf(1) - middleOf(0);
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

    const Budget budget;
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
                if (Failure f = stepForward(frame, budget); SUCCEEDED(f.code)) {
                    if (f.code == S_FALSE || !updatePosition())
                        lastPositionNs_ = middleOf(frame);
                    return followed(f);
                }
            } else if (frame + 1 == frameAt(nowNs)) {
                Failure f = stepBack(frame, budget);
                if (FAILED(f.code))
                    return fail(f);
                return followed(f);
            }
        }
        targetNs = middleOf(frame);
    } else {
        // A time past the end goes to the end: the middle of the last frame
        // of a video, the very end of a sound.
        targetNs = *current * kNsPer100ns;
        std::int64_t endNs;
        if (knownDuration(endNs) && targetNs >= endNs) {
            targetNs = endNs;
            if (frameTime())
                targetNs = middleOf(std::max<std::int64_t>(0, frameOf(endNs) - 1));
        }
    }
    Failure f = seekExact(targetNs, rate_, budget);
    if (FAILED(f.code))
        return fail(f);
    return followed(f);
}

HRESULT FilterGraph::followed(const Failure& result)
{
    // Still on its way: watched until it is done, or fails, or runs out.
    if (result.code == S_FALSE && moveTimer_)
        moveTimer_->start();
    else if (result.code == S_OK)
        traceSettled();
    return result.code;
}

void FilterGraph::traceSettled()
{
    if (!TraceMoveAwaited())
        return;
    // Settled, the sink holds the new picture and has handed it to the
    // video window; the move is done when the window has painted it.
    const VideoOutput::Picture shown = pipeline_->shownPicture();
    if (!info().hasVideo || !shown.valid() || !widget_ || !widget_->isVisible()) {
        TraceMoveShown();
        return;
    }
    widget_->traceWhenShown(VideoWidget::ShownWait::Move, frames_->delivered(), shown.bufferPts,
                            [] { TraceMoveShown(); });
}

void FilterGraph::followMove()
{
    if (!rendered() || !pipeline_->moving()) {
        moveTimer_->stop();
        return;
    }
    const Failure f = pipeline_->poll();
    if (f.code == S_FALSE)
        return;
    moveTimer_->stop();
    if (f.code == S_OK)
        traceSettled();
    if (FAILED(f.code)) {
        TraceMoveDropped();
        LogFailure("while positioning:", f);
        events_->push(EC_ERRORABORT, f.code, 0, f.reason);
    }
}

Failure FilterGraph::seekExact(std::int64_t ns, double rate, const Budget& budget)
{
    // While a seek is still on its way, one to the same place is not asked
    // for again, and one that replaces it does not wait: where the last one
    // was slow the next one likely is too, and a drag of the slider asks
    // many times in a row.
    const bool moving = pipeline_->moving();
    if (moving && ns == lastPositionNs_ && rate == rate_)
        return {S_FALSE, {}};
    lastPositionNs_ = ns;
    sought_ = true;
    return pipeline_->seek(ns, rate, moving ? 0 : budget.leftMs());
}

Failure FilterGraph::stepForward(std::int64_t frame, const Budget& budget)
{
    const VideoOutput::Picture from = pipeline_->shownPicture();
    Failure f = pipeline_->step(budget.leftMs());
    if (FAILED(f.code))
        return f;
    sought_ = false;
    // Paused after playing behind, the pictures decoded before the pause
    // can lack some that were left out to catch up, and the step went over
    // them. The decoder marks the picture after those it left out; our own
    // converters, after the tap, leave pictures out unmarked there, and
    // where the stream states a steady rate the distance tells. A seek back
    // to the picture stepped from decodes every picture again; the step
    // from there is the next one.
    const VideoOutput::Picture reached = pipeline_->shownPicture();
    if (f.code != S_OK || !from.valid() || !reached.valid())
        return f;
    const std::int64_t frameNs = middleOf(1) - middleOf(0);
    const bool steady = info().rate.valid() && info().rateSource == RateSource::Stated;
    if (!reached.afterGap && !(steady && reached.pts - from.pts > frameNs + frameNs / 2))
        return f;
    qCDebug(lcMedia) << "the step went over pictures left out while playing; stepping again after a seek";
    f = seekExact(from.pts, rate_, budget);
    if (FAILED(f.code))
        return f;
    if (f.code == S_FALSE)
        return seekExact(middleOf(frame), rate_, budget); // still on its way: sought like any frame
    f = pipeline_->step(budget.leftMs());
    if (SUCCEEDED(f.code))
        sought_ = false;
    return f;
}

Failure FilterGraph::stepBack(std::int64_t frame, const Budget& budget)
{
    const VideoOutput::Picture shown = pipeline_->shownPicture();
    const std::int64_t target = middleOf(frame);
    if (Failure f = seekExact(target, rate_, budget); FAILED(f.code) || f.code == S_FALSE || !shown.valid())
        return f;
    // Where the rate is steady, the picture in the middle of the frame
    // before is the picture before: it ends where the shown one begins, or
    // begins before the shown one's exact start.
    const VideoOutput::Picture found = pipeline_->shownPicture();
    if (found.valid() && found.duration >= 0 && found.pts + found.duration <= shown.pts + stampSlack())
        return {};
    if (found.valid() && shown.exact && found.pts < shown.pts)
        return {};
    return seekPictureBefore(shown, target, budget);
}

Failure FilterGraph::seekPictureBefore(const VideoOutput::Picture& shown, std::int64_t target, const Budget& budget)
{
    // Where the rate varies, the middle of the frame before can show the
    // same picture again (a seek into a gap shows the picture after it), so
    // the pictures from a point further back up to the shown one are read
    // by stepping through them: a stepped-to picture's start is exact,
    // unlike a sought one's, which the decoder clips to where the seek
    // went. The point moves back twice as far each time until the picture
    // before the shown one is among them with its start. Bounded, also by
    // the time the window may wait; past the bounds this is the plain seek
    // to the frame before.
    constexpr int kMaxSeeks = 16; // 2^15 frames back: 22 minutes at 25 a second
    constexpr int kMaxSteps = 256;
    std::int64_t from = target;
    std::int64_t back = middleOf(1) - middleOf(0);
    int steps = 0;
    for (int seeks = 1; seeks <= kMaxSeeks; ++seeks) {
        if (budget.leftMs() == 0)
            break;
        if (seeks > 1) {
            Failure f = seekExact(from, rate_, budget);
            if (FAILED(f.code))
                return f;
            if (f.code == S_FALSE)
                break;
        }
        std::vector<VideoOutput::Picture> seen{pipeline_->shownPicture()};
        // Until seen ends with the shown picture: the next one starts after
        // it, or there is none.
        bool reached = false;
        while (seen.front().valid() && steps < kMaxSteps) {
            ++steps;
            if (pipeline_->step(budget.leftMs()).code != S_OK)
                break;
            const VideoOutput::Picture next = pipeline_->shownPicture();
            if (next.serial == seen.back().serial || next.pts > shown.pts) {
                reached = true;
                break;
            }
            seen.push_back(next);
        }
        if (!reached)
            break;
        if (seen.size() >= 2) {
            const VideoOutput::Picture& before = seen[seen.size() - 2];
            if (before.exact)
                return seekExact(insidePicture(before, seen.back().pts), rate_, budget);
            // It covers the middle of the frame before: that frame is its
            // own, as for any seek there.
            if (from == target)
                return seekExact(target, rate_, budget);
        }
        if (from == 0)
            break;
        from = std::max<std::int64_t>(0, from - back);
        back *= 2;
    }
    return seekExact(target, rate_, budget);
}

std::int64_t FilterGraph::insidePicture(const VideoOutput::Picture& picture, std::int64_t nextStart) const
{
    // The middle of the frame the picture starts in, as for any frame, when
    // the picture covers it; else halfway into the part of that frame it
    // covers. Either way the position reads as the frame of its start.
    std::int64_t end = nextStart;
    if (picture.duration > 0)
        end = std::min(end, picture.pts + picture.duration);
    const std::int64_t frame = frameOf(picture.pts + stampSlack());
    const std::int64_t middle = middleOf(frame);
    if (middle >= picture.pts && middle < end)
        return middle;
    const std::int64_t frameEnd = middle + (middleOf(frame + 1) - middle) / 2;
    return picture.pts + (std::max(picture.pts, std::min(end, frameEnd)) - picture.pts) / 2;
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
        ns = middleOf(frameAt(lastPositionNs_));
    const Failure f = seekExact(ns, rate, Budget());
    if (FAILED(f.code))
        return fail(f);
    rate_ = rate;
    return followed(f);
}

// ---------------------------------------------------------------------------
// Control

HRESULT FilterGraph::Run()
{
    if (!rendered())
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    if (grabber_)
        grabber_->store()->setPresentable(true);
    if (Failure f = pipeline_->play(Budget().leftMs()); FAILED(f.code))
        return fail(f);
    state_ = UserState::Running;
    sought_ = false;
    if (pendingAudio_ >= 0) {
        // Heard from now on; the switch does not hold up the start.
        const Failure f = pipeline_->selectTrack(TrackKind::Audio, pendingAudio_, 0);
        if (FAILED(f.code))
            LogFailure("sound track:", f);
        else
            qCDebug(lcMedia) << "sound track" << pendingAudio_ << "switched to as playback runs";
        pendingAudio_ = -1;
    }
    if (stallTimer_) {
        watchedNs_ = -1;
        sinceMoved_.start();
        stallTimer_->start();
    }
    return S_OK;
}

HRESULT FilterGraph::Pause()
{
    if (!rendered())
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    if (grabber_)
        grabber_->store()->setPresentable(true);
    // Waiting for the pause to settle makes the position read next the
    // frame on screen. A pause that cannot settle soon (no data reaches the
    // sinks) completes by itself later: S_FALSE, as a state change still
    // under way.
    const Failure f = pipeline_->pause(Budget().leftMs());
    if (FAILED(f.code))
        return fail(f);
    // Played on since any seek: the picture held is one the stream brought.
    if (state_ == UserState::Running)
        sought_ = false;
    state_ = UserState::Paused;
    return f.code;
}

HRESULT FilterGraph::Stop()
{
    if (!rendered())
        return S_OK;
    // Stopped is paused underneath: the picture stays and a later Run goes
    // on from the current position. Releasing the pipeline's resources
    // (READY/NULL) would lose both.
    HRESULT result = S_OK;
    if (state_ == UserState::Running) {
        const Failure f = pipeline_->pause(Budget().leftMs());
        if (FAILED(f.code))
            return fail(f);
        result = f.code;
        sought_ = false;
    }
    state_ = UserState::Stopped;
    return result;
}

HRESULT FilterGraph::GetState(std::int32_t timeoutMs, OAFilterState* state)
{
    if (!state)
        return E_POINTER;
    *state = state_ == UserState::Running ? State_Running
             : state_ == UserState::Paused ? State_Paused
                                           : State_Stopped;
    if (!rendered())
        return S_OK;
    if (pipeline_->changing(timeoutMs < 0 ? Pipeline::kStateTimeoutMs : timeoutMs))
        return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Sound

HRESULT FilterGraph::put_Volume(std::int32_t volume)
{
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    if (!rendered() || !info().hasAudio)
        return notOffered("The file has no sound.");
    pipeline_->setVolume(AmplitudeOfVolume(volume), Budget().leftMs());
    volume_ = volume;
    return S_OK;
}

HRESULT FilterGraph::get_Volume(std::int32_t* volume)
{
    if (!volume)
        return E_POINTER;
    if (!rendered() || !info().hasAudio)
        return E_NOTIMPL;
    *volume = volume_;
    return S_OK;
}

HRESULT FilterGraph::put_Balance(std::int32_t balance)
{
    if (balance < -10000 || balance > 10000)
        return E_INVALIDARG;
    if (!rendered() || !info().hasAudio || !pipeline_->panorama())
        return notOffered("The file has no sound.");
    pipeline_->setPanorama(PanoramaOfBalance(balance));
    balance_ = balance;
    return S_OK;
}

HRESULT FilterGraph::get_Balance(std::int32_t* balance)
{
    if (!balance)
        return E_POINTER;
    if (!rendered() || !info().hasAudio)
        return E_NOTIMPL;
    *balance = balance_;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Basic video

HRESULT FilterGraph::get_AvgTimePerFrame(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (!frameTime())
        return VFW_E_NOT_CONNECTED;
    *seconds = double(info().rate.den) / double(info().rate.num);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Video window

VideoWidget* FilterGraph::ensureWidget()
{
    if (widget_)
        return widget_;
    // Widgets live on the GUI thread; without an application there is no
    // window to show video in.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    // The widget dies with the graph, or earlier with its owner; a new one
    // then takes over what the file shows.
    widget_ = new VideoWidget(frames_);
    widget_->onTargetSize = [this](QSize size) { setTargetSize(size); };
    widget_->setSourceAspect(rendered() ? info().aspect : 0);
    widget_->setHasVideo(rendered() && info().hasVideo);
    return widget_;
}

VideoWidget* FilterGraph::videoWidget() const
{
    return widget_;
}

void FilterGraph::setTargetSize(QSize size)
{
    if (pipeline_)
        pipeline_->setDisplaySize(size);
}

HRESULT FilterGraph::get_WindowStyle(std::int32_t* style)
{
    if (!style)
        return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT FilterGraph::put_WindowStyle(std::int32_t style)
{
    style_ = style;
    return S_OK;
}

HRESULT FilterGraph::put_Owner(OAHWND owner)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    QWidget* ownerWidget = nullptr;
    if (owner) {
        ownerWidget = WidgetOf(owner);
        if (!ownerWidget)
            return fail({E_INVALIDARG, "The owner window does not exist."});
    }
    w->setOwner(ownerWidget);
    return S_OK;
}

HRESULT FilterGraph::get_Owner(OAHWND* owner)
{
    if (!owner)
        return E_POINTER;
    *owner = widget_ && widget_->owner() ? HandleOf(widget_->owner()) : 0;
    return S_OK;
}

HRESULT FilterGraph::put_Visible(std::int32_t visible)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    w->setWanted(visible != OAFALSE);
    return S_OK;
}

HRESULT FilterGraph::get_Visible(std::int32_t* visible)
{
    if (!visible)
        return E_POINTER;
    *visible = widget_ && widget_->isVisible() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::put_FullScreenMode(std::int32_t mode)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    if (mode == OAFALSE) {
        w->setFullScreen(false);
        return S_OK;
    }
    if (!rendered() || !info().hasVideo)
        return fail({VFW_E_NOT_CONNECTED, "There is no video to show full screen."});
    w->setFullScreen(true);
    return S_OK;
}

HRESULT FilterGraph::get_FullScreenMode(std::int32_t* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = widget_ && widget_->fullScreen() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    w->setPlace(QRect(left, top, width, height));
    return S_OK;
}

HRESULT FilterGraph::GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                       std::int32_t* height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    const QRect r = widget_ ? widget_->place() : QRect();
    *left = r.x();
    *top = r.y();
    *width = r.width();
    *height = r.height();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Events

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, std::int32_t message, LONG_PTR instanceData)
{
    events_->setNotify(window, static_cast<std::uint32_t>(message), instanceData);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    EventQueue::Event event;
    if (!events_->pop(event, timeoutMs))
        return E_ABORT; // nothing queued within the timeout
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    if (event.code == EC_ERRORABORT) {
        lastError_ = std::move(event.reason);
        SetErrorDescription(lastError_);
    }
    if (event.code == EC_COMPLETE && TraceOn()) {
        // Pictures that never reached the screen: dropped by the sink as
        // late, or replaced by a newer one before the window took them.
        const VideoStats stats = videoStats();
        Trace("end rendered=" + std::to_string(stats.rendered) + " dropped=" + std::to_string(stats.dropped) +
              " superseded=" + std::to_string(stats.superseded) + " painted=" + std::to_string(stats.painted));
    }
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(std::int32_t, LONG_PTR, LONG_PTR)
{
    // Event parameters are plain numbers; nothing to release.
    return S_OK;
}

// ---------------------------------------------------------------------------
// Stalls

void FilterGraph::watchForStall()
{
    // How long playback may stand still, or run on past a stated end,
    // before it counts as stalled: far beyond any seek, step or network
    // hiccup that is not reported as buffering.
    constexpr qint64 kStallMs = 5000;
    constexpr std::int64_t kPastEndNs = kStallMs * 1000000;
    if (!rendered()) {
        stallTimer_->stop();
        return;
    }
    // A call into GStreamer that never returns is a pipeline that stopped
    // answering, whatever the user's state: said once, and the window stays
    // free to close the file or open another.
    if (const CommandThread::Busy busy = pipeline_->busy(); busy.what && busy.ms >= kStallMs) {
        if (!hangReported_) {
            hangReported_ = true;
            qCWarning(lcMedia) << "a" << busy.what << "has not returned for" << busy.ms << "ms";
            events_->push(EC_ERRORABORT, VFW_E_TIMEOUT, 0,
                          std::string("Playback stopped answering: a ") + busy.what + " did not return within " +
                              std::to_string(kStallMs / 1000) + " seconds.");
        }
        return;
    }
    if (state_ != UserState::Running)
        return;
    // A demuxer that reads past the length the file states says so once,
    // then lengthens it silently as it reads on: the window follows.
    if (std::int64_t lengthNs; knownDuration(lengthNs) && lengthNs != reportedDurationNs_) {
        if (reportedDurationNs_ >= 0)
            events_->push(EC_DURATION_CHANGED, 0, 0);
        reportedDurationNs_ = lengthNs;
    }
    std::int64_t now = -1;
    const bool known = pipeline_->position(now);
    // A seek or step on its way has a bound of its own.
    if (pipeline_->ended() || pipeline_->buffering() || pipeline_->moving() || (known && now != watchedNs_)) {
        watchedNs_ = known ? now : -1;
        sinceMoved_.restart();
    }
    // A broken timestamp can leave the pipeline waiting for a moment hours
    // ahead while its clock, and so the position, runs on past the end.
    std::int64_t endNs;
    const bool pastEnd = known && !pipeline_->ended() && (info().durationStated || scanTaken_) &&
                         knownDuration(endNs) && now > endNs + kPastEndNs;
    if (sinceMoved_.elapsed() < kStallMs && !pastEnd)
        return;
    stallTimer_->stop();
    qCDebug(lcMedia) << "playback stalled at" << now / 1e9 << "s" << (pastEnd ? "(past the end)" : "");
    events_->push(EC_ERRORABORT, VFW_E_TIMEOUT, 0, "playback stalled");
}

// ---------------------------------------------------------------------------
// Overlay

HRESULT FilterGraph::ShowText(const std::string& text, std::int32_t durationMs)
{
    if (!rendered() || !info().hasVideo || !widget_ || !widget_->isVisible())
        return VFW_E_NOT_CONNECTED;
    widget_->showMessage(QString::fromStdString(text), durationMs);
    return S_OK;
}

HRESULT FilterGraph::ShowStatus(const std::string& text, std::int32_t durationMs)
{
    if (!rendered() || !info().hasVideo || !widget_ || !widget_->isVisible())
        return VFW_E_NOT_CONNECTED;
    widget_->showStatus(QString::fromStdString(text), durationMs);
    return S_OK;
}

HRESULT FilterGraph::DescribePosition(std::string* text)
{
    if (!text)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    updatePosition();
    // In frame time the frame reads as the moment it starts: frame 25 at
    // 25 a second is 0:00:01.000, wherever in it the position stands.
    const std::int64_t frame = frameTime() ? frameAt(lastPositionNs_) : -1;
    *text = TimeText(frame >= 0 ? frameStart(frame) : lastPositionNs_);
    std::int64_t endNs;
    if (knownDuration(endNs))
        *text += " / " + TimeText(endNs);
    if (frame >= 0)
        *text += " \u00b7 frame " + std::to_string(frame);
    return S_OK;
}

HRESULT FilterGraph::DescribeTime(std::int64_t position, std::string* text)
{
    if (!text)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    if (position < 0)
        return E_INVALIDARG;
    // In frame time a frame reads as its start, as the position does.
    *text = TimeText(timeFormat_ == TIME_FORMAT_FRAME ? frameStart(position) : position * kNsPer100ns);
    return S_OK;
}

HRESULT FilterGraph::GetTitle(std::string* text)
{
    if (!text)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    *text = info().title;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Tracks

HRESULT FilterGraph::GetTrackCount(TrackKind kind, std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = rendered() ? TrackCount(pipeline(), kind) : 0;
    return S_OK;
}

HRESULT FilterGraph::GetTrackLabel(TrackKind kind, std::int32_t index, std::string* label)
{
    if (!label)
        return E_POINTER;
    if (!rendered())
        return VFW_E_NOT_CONNECTED;
    if (index < 0 || index >= TrackCount(pipeline(), kind))
        return E_INVALIDARG;
    *label = TrackLabelOf(pipeline(), kind, index);
    return S_OK;
}

HRESULT FilterGraph::GetCurrentTrack(TrackKind kind, std::int32_t* index)
{
    if (!index)
        return E_POINTER;
    if (kind == TrackKind::Audio && pendingAudio_ >= 0)
        *index = pendingAudio_;
    else
        *index = !rendered() || (kind == TrackKind::Text && pipeline_->subtitlesHidden()) ? -1
                                                                                          : CurrentTrack(pipeline(), kind);
    return S_OK;
}

HRESULT FilterGraph::SelectTrack(TrackKind kind, std::int32_t index)
{
    if (!rendered())
        return fail({VFW_E_NOT_CONNECTED, "No file is open."});
    const std::int32_t count = TrackCount(pipeline(), kind);
    if (index < -1 || index >= count || (index == -1 && kind == TrackKind::Audio))
        return fail({E_INVALIDARG, "The file has no such track."});
    qCDebug(lcMedia) << (kind == TrackKind::Audio ? "sound track" : "subtitle") << index << "chosen";
    if (kind == TrackKind::Audio && state_ != UserState::Running) {
        // Nothing is heard until playback runs, and switching GStreamer's
        // stream selector while its sound sink holds a paused buffer leaves
        // the old track's thread blocked behind it; the next flushing seek
        // then waits on that thread for ever (the demuxer flushes the old
        // track first, and the selector passes no flush from a track that
        // is not chosen). The switch is made when playback runs.
        pendingAudio_ = index == CurrentTrack(pipeline(), kind) ? -1 : index;
        return S_OK;
    }
    // A still picture keeps the subtitle it was drawn with until another
    // picture is decoded: the same place again draws it anew. The subtitle
    // path is flushed before the switch (see Pipeline::selectTrack), and
    // the seek starts it again.
    const bool redraw = kind == TrackKind::Text && state_ != UserState::Running && info().hasVideo && info().seekable;
    if (Failure f = pipeline_->selectTrack(kind, index, Budget().leftMs(), redraw); FAILED(f.code))
        return fail(f);
    if (!redraw)
        return S_OK;
    // Where a seek is on its way, to where it goes.
    std::int64_t ns = lastPositionNs_;
    if (updatePosition() && frameTime())
        ns = middleOf(frameAt(lastPositionNs_));
    lastPositionNs_ = ns;
    sought_ = true;
    if (Failure f = pipeline_->seek(ns, rate_, Budget().leftMs()); FAILED(f.code))
        return fail(f);
    else
        return followed(f);
}

FilterGraph::VideoStats FilterGraph::videoStats() const
{
    VideoStats stats;
    if (pipeline_) {
        const VideoOutput::Counts counts = pipeline_->counts();
        stats.rendered = counts.rendered;
        stats.dropped = counts.dropped;
        const SeekSkip::Counts skipped = pipeline_->seekSkipCounts();
        stats.seeksSkipping = skipped.seeks;
        stats.skippable = skipped.skippable;
        stats.skipping = pipeline_->seekSkipping();
    }
    stats.superseded = frames_->superseded();
    if (widget_)
        stats.painted = widget_->painted();
    return stats;
}

} // namespace media
