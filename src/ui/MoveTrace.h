#pragma once
// TOVARO_TRACE: the window's part in saying when a seek or step is done.
// What the move was (a seek, a step) only the window knows; the graph says
// when the move asked for last is on screen (EC_MOVE_SETTLED). So the window
// notes its words before it asks the player for the move, says them when
// the notice comes, and says at once when the player refused the move.
// Off, each call returns after reading one bool.
#include "HResult.h"

#include <cstdint>

class TVantuPlayer;

class TMoveTrace {
public:
    explicit TMoveTrace(TVantuPlayer& APlayer) : FPlayer(APlayer) {}

    // The seek or step about to be asked for is said as "<AWhat> <position>"
    // once its picture is on screen, the position read at that moment; a
    // later move replaces it.
    void AwaitMove(const char* AWhat);
    // The player's answer to the move: a refused one is dropped, and said
    // as "error move-failed".
    void MoveAsked(HRESULT AResult);
    // EC_MOVE_SETTLED: the move asked for last is on screen.
    void MoveSettled();

    // A skip by the seek keys is awaited as any seek; where playback stood
    // before it tells a skip that stays where it is (already at that edge),
    // whose picture is on screen already.
    struct TSkipStart {
        bool Known = false;
        std::int64_t Position = 0;
    };
    TSkipStart AwaitSkip();
    void SkipAsked(const TSkipStart& AStart, HRESULT AResult);

private:
    void Say();

    TVantuPlayer& FPlayer;
    const char* FAwaited = nullptr;
};
