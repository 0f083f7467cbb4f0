/*
 * Traces the end of a seek or step: the words are noted before the move is asked for, dropped if
 * it fails, and otherwise written with the position once it settles.
 */
#include "MoveTrace.h"

#include "Trace.h"
#include "VantuPlayer.h"

#include <string>

void TMoveTrace::AwaitMove(const char* AWhat)
{
    if (TraceOn())
        FAwaited = AWhat;
}

void TMoveTrace::MoveAsked(HRESULT AResult)
{
    if (!TraceOn() || SUCCEEDED(AResult))
        return;
    FAwaited = nullptr;
    Trace("error move-failed");
}

void TMoveTrace::MoveSettled()
{
    if (TraceOn() && FAwaited)
        Say();
}

void TMoveTrace::Say()
{
    std::int64_t at = 0;
    FPlayer.GetPosition(at);
    Trace(std::string(FAwaited) + ' ' + std::to_string(at));
    FAwaited = nullptr;
}

TMoveTrace::TSkipStart TMoveTrace::AwaitSkip()
{
    AwaitMove("seek-done");
    TSkipStart start;
    start.Known = TraceOn() && FPlayer.GetPosition(start.Position) == S_OK;
    return start;
}

void TMoveTrace::SkipAsked(const TSkipStart& AStart, HRESULT AResult)
{
    MoveAsked(AResult);
    // Already at that edge: nothing moves, and the picture on screen is
    // where the key went.
    std::int64_t after = 0;
    // S_FALSE counts as success in MoveAsked, so FAwaited is still set here; Say clears it, and a
    // later notice writes nothing more.
    if (AResult == S_FALSE && AStart.Known && FAwaited && FPlayer.GetPosition(after) == S_OK &&
        after == AStart.Position)
        Say();
}
