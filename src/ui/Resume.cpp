#include "Resume.h"

#include "FormMain.h"
#include "LogQt.h"

#include <utility>

namespace {

// The player's units as time; false where the player cannot tell.
bool TimeOf(TVantuPlayer& APlayer, std::int64_t AUnits, std::int64_t& ATime)
{
    return SUCCEEDED(APlayer.TimeOfUnits(AUnits, ATime));
}

} // namespace

bool TResume::LongEnough(std::int64_t& ALength) const
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    return !FOpen.Path.isEmpty() && TimeOf(player, player.Duration(), ALength) && LongEnoughToResume(ALength);
}

void TResume::Opened()
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    // The file as it is when it opens: a length learnt later counts when it
    // closes.
    FOpen = TFileKey::Of(QString::fromStdU16String(player.FileName()));
    std::int64_t length = 0;
    // Short clips always start at their beginning, and nothing is read or
    // written for them.
    if (!LongEnough(length))
        return;
    if (FIgnoreKept) {
        qCDebug(lcUi).noquote() << "resume:" << FOpen.Path << "starts from the beginning (--start-over)";
        return;
    }
    const std::optional<TKeptPosition> kept = FStore.Find(FOpen.Path);
    if (!kept) {
        qCDebug(lcUi).noquote() << "resume: nothing kept for" << FOpen.Path;
        return;
    }
    if (kept->File != FOpen) {
        qCDebug(lcUi).noquote() << "resume:" << FOpen.Path
                                << "has changed since it was stopped (its size or time): it starts from the beginning";
        return;
    }
    std::int64_t units = 0;
    if (!WorthKeeping(length, kept->Position) || FAILED(player.UnitsAtTime(kept->Position, units))) {
        qCDebug(lcUi).noquote() << "resume: the position kept for" << FOpen.Path << "is not in it";
        return;
    }
    FForm.SeekToFrame(units, "resume-done");
    // A file that cannot be positioned plays from its beginning, as any.
    if (FAILED(player.LastResult()))
        return;
    FForm.ShowMessage(ResumedText(kept->Position));
}

void TResume::Closing()
{
    std::int64_t length = 0;
    const bool kept = LongEnough(length);
    const TFileKey file = std::exchange(FOpen, {});
    TVantuPlayer& player = FForm.VantuPlayer1;
    std::int64_t units = 0;
    std::int64_t position = 0;
    if (!kept || FAILED(player.GetPosition(units)) || !TimeOf(player, units, position))
        return;
    if (WorthKeeping(length, position)) {
        if (FStore.Keep(file, position))
            qCDebug(lcUi).noquote() << "resume: kept" << file.Path << "at frame" << units;
    } else if (FStore.Forget(file.Path)) {
        qCDebug(lcUi).noquote() << "resume: nothing kept for" << file.Path << "stopped at frame" << units;
    }
}

void TResume::PlayedToEnd()
{
    std::int64_t length = 0;
    if (!LongEnough(length))
        return;
    if (FStore.Forget(FOpen.Path))
        qCDebug(lcUi).noquote() << "resume:" << FOpen.Path << "played to the end, forgotten";
}
