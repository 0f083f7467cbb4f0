#include "MoveTrace.h"

#include "Trace.h"
#include "VantuPlayer.h"

#include <string>

void AwaitMove(TVantuPlayer& APlayer, const char* AWhat)
{
    if (!TraceOn())
        return;
    TraceAwaitMove([&APlayer, AWhat] {
        std::int64_t at = 0;
        APlayer.GetPosition(at);
        Trace(std::string(AWhat) + ' ' + std::to_string(at));
    });
}

void MoveAsked(HRESULT AResult)
{
    if (!TraceOn() || SUCCEEDED(AResult))
        return;
    TraceMoveDropped();
    Trace("error move-failed");
}

TSkipStart AwaitSkip(TVantuPlayer& APlayer)
{
    AwaitMove(APlayer, "seek-done");
    TSkipStart start;
    start.Known = TraceOn() && APlayer.GetPosition(start.Position) == S_OK;
    return start;
}

void SkipAsked(TVantuPlayer& APlayer, const TSkipStart& AStart, HRESULT AResult)
{
    MoveAsked(AResult);
    // Already at that edge: nothing moves, and the picture on screen is
    // where the key went.
    std::int64_t after = 0;
    if (AResult == S_FALSE && AStart.Known && APlayer.GetPosition(after) == S_OK && after == AStart.Position)
        TraceMoveShown();
}
