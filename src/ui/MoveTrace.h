#pragma once
// TOVARO_TRACE: the window's part in saying when a seek or step is done (see
// Trace.h). What the move was only the window knows; when its picture is on
// screen only the media layer sees. So the window leaves its words before it
// asks the player for the move, and says at once when the player refused it.
// Off, each call returns after reading one bool.
#include "HResult.h"

#include <cstdint>

class TVantuPlayer;

// The seek or step about to be asked for is said as "<AWhat> <position>"
// once its picture is on screen, the position read at that moment.
void AwaitMove(TVantuPlayer& APlayer, const char* AWhat);
// The player's answer to the move: a refused one is dropped, and said as
// "error move-failed".
void MoveAsked(HRESULT AResult);

// A skip by the seek keys is awaited as any seek; where playback stood
// before it tells a skip that stays where it is (already at that edge),
// whose picture is on screen already.
struct TSkipStart {
    bool Known = false;
    std::int64_t Position = 0;
};
TSkipStart AwaitSkip(TVantuPlayer& APlayer);
void SkipAsked(TVantuPlayer& APlayer, const TSkipStart& AStart, HRESULT AResult);
