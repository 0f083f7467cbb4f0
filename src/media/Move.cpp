#include "Move.h"

#include "LogQt.h"
#include "VideoWidget.h"

#include <QCoreApplication>

#include <algorithm>

namespace media {

int Budget::leftMs() const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
    return int(std::max<std::int64_t>(0, left.count()));
}

Move::Move(std::shared_ptr<EventQueue> events, std::shared_ptr<FrameSlot> frames)
    : events_(std::move(events)), frames_(std::move(frames))
{
    // Without an event loop nothing would ever tick; the calls' own waits
    // still bound every move.
    if (QCoreApplication::instance()) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(50);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { follow(); });
    }
}

void Move::attach(Pipeline* pipeline, VideoWidget* widget)
{
    if (timer_)
        timer_->stop();
    pipeline_ = pipeline;
    widget_ = widget;
    // A move on its way is followed the moment the pipeline settles, not on
    // the timer's next tick; queued, since the bus is read inside the
    // pipeline's own calls.
    if (pipeline_ && timer_)
        pipeline_->whenSettling([this] {
            QMetaObject::invokeMethod(
                timer_.get(),
                [this] {
                    if (timer_->isActive())
                        follow();
                },
                Qt::QueuedConnection);
        });
    targetNs_ = -1;
    frameNow_ = nullptr;
    rest_ = nullptr;
    ++serial_; // nothing still to be announced is this file's
}

Failure Move::seek(std::int64_t ns, double rate, int waitMs, bool again)
{
    const bool onItsWay = moving();
    if (onItsWay && !again && ns == targetNs_ && rate == rate_)
        return {S_FALSE, {}};
    targetNs_ = ns;
    rate_ = rate;
    // Where the last one was slow the next one likely is too.
    return pipeline_->seek(ns, rate, onItsWay ? 0 : waitMs);
}

Failure Move::step(int waitMs)
{
    targetNs_ = -1;
    return pipeline_->step(waitMs);
}

HRESULT Move::asked(const Failure& result, std::function<std::int64_t()> frameNow, Rest rest)
{
    ++serial_;
    frameNow_ = std::move(frameNow);
    rest_ = result.code == S_FALSE ? std::move(rest) : Rest{};
    if (result.code == S_FALSE && timer_)
        timer_->start();
    else if (result.code == S_OK)
        settled();
    return result.code;
}

void Move::follow()
{
    // Nothing on its way and nothing left: a newer move took over.
    if (!moving() && !rest_) {
        timer_->stop();
        return;
    }
    Failure f;
    if (moving())
        f = pipeline_->poll();
    if (f.code == S_OK && rest_)
        f = rest_();
    if (f.code == S_FALSE)
        return;
    timer_->stop();
    rest_ = nullptr;
    if (f.code == S_OK) {
        settled();
        return;
    }
    if (f.reported)
        return; // the bus has told the window already
    LogFailure("while positioning:", f);
    events_->push(EC_ERRORABORT, f.code, 0, f.reason);
}

void Move::settled()
{
    // Settled, the sink holds the new picture and has handed it to the
    // video window; the move is done when the window has painted it.
    const VideoOutput::Picture shown = pipeline_->shownPicture();
    if (!pipeline_->info().hasVideo || !shown.valid() || !widget_ || !widget_->paints()) {
        announce();
        return;
    }
    const std::uint64_t serial = serial_;
    widget_->whenShown(VideoWidget::ShownWait::Move, frames_->delivered(), shown.bufferPts, [this, serial] {
        if (serial == serial_)
            announce();
    });
}

void Move::announce()
{
    const std::int64_t frame = frameNow_ ? frameNow_() : -1;
    events_->push(EC_MOVE_SETTLED, LONG_PTR(frame), LONG_PTR(serial_));
}

} // namespace media
