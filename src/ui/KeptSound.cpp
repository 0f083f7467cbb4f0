#include "KeptSound.h"

#include "FormMain.h"
#include "LogQt.h"
#include "PositionText.h"
#include "TrackBar.h"

#include <QSettings>
#include <QSignalBlocker>

#include <optional>

namespace {

const QString kVolumeKey = QStringLiteral("sound/volume");
const QString kMutedKey = QStringLiteral("sound/muted");
const QString kBalanceKey = QStringLiteral("sound/balance");

constexpr std::int32_t kSilence = -10000;
constexpr std::int32_t kLoudest = 0;
constexpr std::int32_t kFarLeft = -10000;
constexpr std::int32_t kFarRight = 10000;

// A whole number in the range, as the settings file holds it (text), or
// as this run wrote it; anything else (a list, a word, a fraction) is not.
std::optional<std::int32_t> KeptNumber(const QSettings& ASettings, const QString& AKey, std::int32_t AMin,
                                       std::int32_t AMax)
{
    const QVariant value = ASettings.value(AKey);
    if (!value.isValid())
        return std::nullopt;
    bool number = false;
    const int n = value.toString().trimmed().toInt(&number);
    if (!number || n < AMin || n > AMax) {
        qCDebug(lcUi).noquote() << "the settings' value of" << AKey << "is no number from" << AMin << "to" << AMax
                                << "and is not taken";
        return std::nullopt;
    }
    return n;
}

std::optional<bool> KeptSwitch(const QSettings& ASettings, const QString& AKey)
{
    const QVariant value = ASettings.value(AKey);
    if (!value.isValid())
        return std::nullopt;
    // QVariant would take any other word for true.
    const QString text = value.toString().trimmed();
    if (text == QStringLiteral("true"))
        return true;
    if (text == QStringLiteral("false"))
        return false;
    qCDebug(lcUi).noquote() << "the settings' value of" << AKey << "is neither true nor false and is not taken";
    return std::nullopt;
}

} // namespace

TSoundLevels ReadKeptSound(const TSoundLevels& ADefaults)
{
    const QSettings settings;
    TSoundLevels levels;
    levels.Volume = KeptNumber(settings, kVolumeKey, kSilence, kLoudest).value_or(ADefaults.Volume);
    levels.Muted = KeptSwitch(settings, kMutedKey).value_or(ADefaults.Muted);
    levels.Balance = KeptNumber(settings, kBalanceKey, kFarLeft, kFarRight).value_or(ADefaults.Balance);
    return levels;
}

void TKeptSound::Start()
{
    // The player holds no volume before a file is open (it refuses one
    // without a graph): its values are the defaults, and the sliders hold
    // what each file is given.
    TVantuPlayer& player = FForm.VantuPlayer1;
    const TSoundLevels kept = ReadKeptSound({player.Volume(), false, player.Balance()});
    {
        // Set as they were left, not changed by the user: nothing to keep,
        // and no mute ended by the volume slider's handler.
        const QSignalBlocker volume(FForm.trackBarVolume);
        const QSignalBlocker balance(FForm.trackBarBalance);
        FForm.trackBarVolume->setPosition(kept.Volume / TMainForm::kVolumeUnitsPerStep);
        FForm.trackBarBalance->setPosition(kept.Balance);
    }
    // What the sliders can show of it (the volume in whole steps) is known
    // to be kept: muting now writes nothing.
    FKnown = Shown();
    FKnown.Muted = kept.Muted;
    FForm.SetMuted(kept.Muted);
    if (kept.Muted)
        FForm.PositionText().ShowMuted();
    qCDebug(lcUi).noquote() << "sound at start:" << Described();
}

TSoundLevels TKeptSound::Shown() const
{
    return {FForm.trackBarVolume->position() * TMainForm::kVolumeUnitsPerStep, FForm.Muted(),
            FForm.trackBarBalance->position()};
}

QString TKeptSound::Described() const
{
    const TSoundLevels shown = Shown();
    return QStringLiteral("volume %1%2, balance %3")
        .arg(shown.Volume)
        .arg(shown.Muted ? QStringLiteral(" (muted)") : QString())
        .arg(shown.Balance);
}

void TKeptSound::Keep()
{
    const TSoundLevels shown = Shown();
    if (shown == FKnown)
        return;
    QSettings settings;
    if (shown.Volume != FKnown.Volume)
        settings.setValue(kVolumeKey, shown.Volume);
    if (shown.Muted != FKnown.Muted)
        settings.setValue(kMutedKey, shown.Muted);
    if (shown.Balance != FKnown.Balance)
        settings.setValue(kBalanceKey, shown.Balance);
    FKnown = shown;
    qCDebug(lcUi).noquote() << "sound kept:" << Described();
}
