#include "FilterGraph.h"

#include "LogQt.h"
#include "Trace.h"
#include "Tracks.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace media {

namespace {

// The style a video window starts with: an overlapped window that clips its
// siblings and children. Kept for the caller; it changes nothing on screen.
constexpr std::int32_t kDefaultWindowStyle = 0x06CF0000;

std::string localPath(const std::u16string& file)
{
    return QFile::encodeName(QString::fromStdU16String(file)).toStdString();
}

} // namespace

FilterGraph::FilterGraph(int answerMs) : answerMs_(answerMs), style_(kDefaultWindowStyle)
{
    sinceCreated_.start();
    // Without an event loop nothing would ever tick; the waits still bound
    // every call.
    if (QCoreApplication::instance()) {
        stallTimer_ = new QTimer();
        stallTimer_->setInterval(1000);
        QObject::connect(stallTimer_, &QTimer::timeout, [this] { watchForStall(); });
    }
}

FilterGraph::~FilterGraph()
{
    teardown();
    delete stallTimer_;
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
    stall_.reset();
    move_.attach(nullptr, widget_);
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
    audioDelayMs_ = subtitleDelayMs_ = 0;
    sought_ = false;
    headerChapters_.reset();
    loopStart_ = loopStop_ = -1;
    loopSpan_ = {};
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
    Pipeline::Outputs outputs{frames_, grabber_ ? grabber_->store() : nullptr, events_, subtitleSize_, deinterlace_};
    if (Failure f = Pipeline::Open(path, outputs, pipeline_); FAILED(f.code))
        return fail(f);
    move_.attach(pipeline_.get(), widget_);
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
            w->whenShown(VideoWidget::ShownWait::FirstFrame, framesBefore, -1, [] { Trace("first-frame"); });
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
    if (const Failure f = openAgain({field, ns}, pipeline_->videoStreams().chosen()); FAILED(f.code))
        LogFailure("opening again with the true length:", f);
}

Failure FilterGraph::openAgain(const Pipeline::Restated& restated, int videoStream)
{
    // Where playback stands, and what the user chose, carry over.
    std::int64_t at = lastPositionNs_;
    if (updatePosition())
        at = frameTime() && state_ != UserState::Running ? clock().middleOf(frameAt(lastPositionNs_)) : lastPositionNs_;
    const std::int32_t audio = pendingAudio_ >= 0 ? pendingAudio_ : CurrentTrack(pipeline(), TrackKind::Audio);
    const std::int32_t text = pipeline_->subtitlesHidden() ? -1 : CurrentTrack(pipeline(), TrackKind::Text);
    const bool running = state_ == UserState::Running;

    // The pipeline playing on stays until the new one is in place; should
    // the new one fail, playback goes on as it was.
    std::unique_ptr<Pipeline> again;
    Pipeline::Outputs outputs{frames_, grabber_ ? grabber_->store() : nullptr, events_, subtitleSize_, deinterlace_};
    if (Failure f = Pipeline::Open(path_, outputs, again, restated, videoStream); FAILED(f.code))
        return f;
    pipeline_ = std::move(again);
    move_.attach(pipeline_.get(), widget_);
    pipeline_->loop().set(loopSpan_);
    if (widget_) {
        widget_->setSourceAspect(info().aspect);
        setTargetSize(widget_->requestedSize());
    }
    if (info().hasAudio) {
        pipeline_->setVolume(AmplitudeOfVolume(volume_), 0);
        pipeline_->setPanorama(PanoramaOfBalance(balance_));
        if (audioDelayMs_ != 0)
            pipeline_->setAudioDelay(std::int64_t(audioDelayMs_) * 1'000'000, 0);
    }
    if (subtitleDelayMs_ != 0)
        pipeline_->setSubtitleDelay(std::int64_t(subtitleDelayMs_) * 1'000'000);
    pendingAudio_ = -1;
    if (audio != CurrentTrack(pipeline(), TrackKind::Audio)) {
        if (running)
            pipeline_->selectTrack(TrackKind::Audio, audio, 0);
        else
            pendingAudio_ = audio; // switched when playback runs, as any choice made while paused
    }
    if (text != CurrentTrack(pipeline(), TrackKind::Text))
        pipeline_->selectTrack(TrackKind::Text, text, budget().leftMs(), !running);
    const Failure sought = seekExact(at, rate_, budget());
    const Failure f = FAILED(sought.code) || !running ? sought : pipeline_->play(budget().leftMs());
    if (FAILED(f.code)) {
        LogFailure("opening again:", f);
        events_->push(EC_ERRORABORT, f.code, 0, f.reason);
        return {};
    }
    asked(sought);
    return {};
}

// ---------------------------------------------------------------------------
// Control

HRESULT FilterGraph::Run()
{
    if (!rendered())
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    if (grabber_)
        grabber_->store()->setPresentable(true);
    if (Failure f = pipeline_->play(budget().leftMs()); FAILED(f.code))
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
        stall_.start(sinceCreated_.elapsed());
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
    const Failure f = pipeline_->pause(budget().leftMs());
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
        const Failure f = pipeline_->pause(budget().leftMs());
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
    // The bus is read on this thread: a wait for an event reads it as it
    // goes, in slices.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    EventQueue::Event event;
    for (;;) {
        if (pipeline_)
            pipeline_->drainBus();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const int sliceMs = timeoutMs < 0 ? 10 : int(std::clamp<long long>(left, 0, 10));
        if (events_->pop(event, sliceMs))
            break;
        if (timeoutMs >= 0 && Clock::now() >= until)
            return E_ABORT; // nothing queued within the timeout
    }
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
    if (!rendered()) {
        stallTimer_->stop();
        return;
    }
    PlaybackNow now;
    const CommandThread::Busy busy = pipeline_->busy();
    now.busy = busy.what;
    now.busyMs = busy.ms;
    now.running = state_ == UserState::Running;
    // Nothing more is asked of a pipeline that has stopped answering, nor of
    // one that is not meant to move.
    if (now.running && !(busy.what && busy.ms >= StallWatch::kStallMs)) {
        // A demuxer that reads past the length the file states says so
        // once, then lengthens it silently as it reads on: the window
        // follows.
        std::int64_t lengthNs = -1;
        const bool lengthKnown = knownDuration(lengthNs);
        if (lengthKnown && lengthNs != reportedDurationNs_) {
            if (reportedDurationNs_ >= 0)
                events_->push(EC_DURATION_CHANGED, 0, 0);
            reportedDurationNs_ = lengthNs;
        }
        now.ended = pipeline_->ended();
        now.buffering = pipeline_->buffering();
        now.moving = pipeline_->moving();
        now.positionKnown = pipeline_->position(now.positionNs);
        // Only a length the file states, or one found, is an end to run
        // past.
        now.endKnown = (info().durationStated || scanTaken_) && lengthKnown;
        now.endNs = lengthNs;
    }
    switch (stall_.check(now, sinceCreated_.elapsed())) {
    case StallWatch::Verdict::Fine:
        return;
    case StallWatch::Verdict::Hung:
        qCWarning(lcMedia) << "a" << busy.what << "has not returned for" << busy.ms << "ms";
        events_->push(EC_ERRORABORT, VFW_E_TIMEOUT, 0,
                      std::string("Playback stopped answering: a ") + busy.what + " did not return within " +
                          std::to_string(StallWatch::kStallMs / 1000) + " seconds.");
        return;
    case StallWatch::Verdict::Stalled:
    case StallWatch::Verdict::PastEnd:
        stallTimer_->stop();
        qCDebug(lcMedia) << "playback stalled at" << now.positionNs / 1e9 << "s";
        events_->push(EC_ERRORABORT, VFW_E_TIMEOUT, 0, "playback stalled");
        return;
    }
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
