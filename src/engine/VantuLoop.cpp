// The A-B loop.
#include "VantuPlayer.h"

#include "Log.h"
#include "PlayerCalls.h"

#include <utility>

using namespace engine;

TResult TVantuPlayer::SetLoop(std::int64_t A, std::int64_t B)
{
    // Nothing is stored without a graph that can loop, so a refused call leaves earlier marks
    // alone.
    if (!FLoop)
        return E_FAIL;
    std::int64_t start = A, stop = B;
    // The framework counts media time in 100 ns: A = 40 units of 50 ms goes out as 20,000,000,
    // which is 2 s.
    if (FMediaTimeMode) {
        start = WrappingMul(A, kMediaTimeUnit);
        stop = WrappingMul(B, kMediaTimeUnit);
    }
    const TResult r = Asked([&] { return FLoop->SetLoop(start, stop); });
    if (FAILED(r))
        return r;
    // The marks stay in player units and change after the framework accepts the loop.
    FLoopA = A;
    FLoopB = B;
    LogLine(LogArea::Engine, "loop from " + std::to_string(A) + " to " + std::to_string(B));
    return r;
}

TResult TVantuPlayer::ClearLoop()
{
    // The marks go first, so LoopSet turns false even where the call below fails.
    FLoopA = FLoopB = -1;
    if (!FLoop)
        return E_FAIL;
    LogLine(LogArea::Engine, "loop off");
    return Asked([&] { return FLoop->ClearLoop(); });
}

TVantuPlayer::TLoopStep TVantuPlayer::MarkLoop()
{
    TLoopStep step;
    if (!FLoop) {
        step.Result = E_FAIL;
        return step;
    }
    if (LoopSet()) {
        step.Mark = TLoopMark::Off;
        step.Result = ClearLoop();
        return step;
    }
    std::int64_t now = 0;
    step.Result = Asked([&] { return GetPosition(now); });
    if (FAILED(step.Result))
        return step;
    // A alone means B is due next; a first press stores A without telling the framework.
    if (FLoopA < 0) {
        FLoopA = now;
        step.Mark = TLoopMark::A;
        step.A = now;
        return step;
    }
    std::int64_t a = FLoopA, b = now;
    // A at 200 and a press at 120 loop from 120 to 200.
    if (b < a)
        std::swap(a, b);
    step.Mark = TLoopMark::Loop;
    step.A = a;
    step.B = b;
    if (a == b) {
        // One frame is no loop: A stays, for B to be set elsewhere.
        step.Result = TResult(E_INVALIDARG, "Loop B must differ from A.");
        step.Mark = TLoopMark::A;
        step.B = -1;
        return step;
    }
    step.Result = SetLoop(a, b);
    return step;
}
