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

void TResume::Opened()
{
    FOpen = {};
    TVantuPlayer& player = FForm.VantuPlayer1;
    std::int64_t length = 0;
    // Short clips always start at their beginning, and nothing is read or
    // written for them.
    if (!TimeOf(player, player.Duration(), length) || !LongEnoughToResume(length))
        return;
    FOpen = TFileKey::Of(QString::fromStdU16String(player.FileName()));
    if (FOpen.Path.isEmpty())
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
    if (FOpen.Path.isEmpty())
        return;
    const TFileKey file = std::exchange(FOpen, {});
    TVantuPlayer& player = FForm.VantuPlayer1;
    std::int64_t units = 0;
    std::int64_t position = 0;
    std::int64_t length = 0;
    if (FAILED(player.GetPosition(units)) || !TimeOf(player, units, position) ||
        !TimeOf(player, player.Duration(), length))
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
    if (FOpen.Path.isEmpty())
        return;
    if (FStore.Forget(FOpen.Path))
        qCDebug(lcUi).noquote() << "resume:" << FOpen.Path << "played to the end, forgotten";
}
