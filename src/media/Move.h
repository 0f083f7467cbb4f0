#pragma once
// The one seek or step on its way, from the call that asks for it to its
// picture on screen.
//
// A seek asked for while another is still on its way replaces it (a drag of
// the slider asks many times in a row), and one to where the last one goes
// is not asked again. A call waits for its move only within its budget; one
// still on its way then is followed as the bus says the pipeline has
// settled, and every 50 ms besides, until it is done, fails or runs out of
// its bound. When the move the user asked for has settled and
// its picture is painted, the graph says so once, as the event
// EC_MOVE_SETTLED with the frame it settled on and the move's serial: the
// window, the trace and the tests all listen to that one notice. A move
// replaced before it settled is never announced; one that fails is reported
// as a failure instead (EC_ERRORABORT when it fails on its way).
//
// GUI thread only.
#include "EventQueue.h"
#include "MediaErrors.h"
#include "Pipeline.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace media {

class VideoWidget;

// How long one call may keep the window waiting on the pipeline, all its
// waits together, counted from when it was made.
class Budget {
public:
    explicit Budget(int ms) : until_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    int leftMs() const;

private:
    std::chrono::steady_clock::time_point until_;
};

class Move {
public:
    Move(std::shared_ptr<EventQueue> events, std::shared_ptr<FrameSlot> frames);
    Move(const Move&) = delete;
    Move& operator=(const Move&) = delete;

    // The open file's pipeline (null: none) and the window it shows in;
    // whatever was on its way is forgotten.
    void attach(Pipeline* pipeline, VideoWidget* widget);
    void setWidget(VideoWidget* widget) { widget_ = widget; }

    // An exact seek to ns at rate, waiting up to waitMs for its picture;
    // while one is on its way, one to the same place and rate is not asked
    // again (unless again: the picture must be drawn anew, as after a
    // subtitle change), and one that replaces it does not wait.
    Failure seek(std::int64_t ns, double rate, int waitMs, bool again = false);
    // One picture forward from a still one.
    Failure step(int waitMs);
    bool moving() const { return pipeline_ && pipeline_->moving(); }

    // What is left of a move made of several seeks and steps, once the one
    // on its way has settled: S_OK when the whole move is done, S_FALSE when
    // it goes on (asked for another, or waits for time), or the failure.
    using Rest = std::function<Failure()>;

    // The user's move, made of the seeks and steps above, has been asked
    // for with this result: still on its way (S_FALSE), it is followed, and
    // rest goes on with it; settled (S_OK), it is announced once its
    // picture is on screen, with the frame frameNow() reads then (-1
    // outside frame time). Returns the result's code.
    HRESULT asked(const Failure& result, std::function<std::int64_t()> frameNow, Rest rest = {});
    // Counts the moves asked for; the notice carries the one it announces.
    std::uint64_t serial() const { return serial_; }

private:
    void follow();
    void settled();
    void announce();

    std::shared_ptr<EventQueue> events_;
    std::shared_ptr<FrameSlot> frames_;
    Pipeline* pipeline_ = nullptr;
    QPointer<VideoWidget> widget_;
    std::unique_ptr<QTimer> timer_;
    // Where the seek on its way goes, and at what rate.
    std::int64_t targetNs_ = -1;
    double rate_ = 1.0;
    std::uint64_t serial_ = 0;
    std::function<std::int64_t()> frameNow_;
    Rest rest_;
};

} // namespace media
