/*
 * Carries out the keys that shift the sound and the subtitles and resize the subtitles. A step is
 * added to the player's present value, held within the limits and handed to the player; the window
 * then shows the reason for a refusal or the value the player reports. The player holds all three
 * values, and only the size is also written to the settings, from where the constructor gives it
 * back to the player.
 */
#include "TimingKeys.h"

#include "FormMain.h"
#include "Log.h"
#include "LogQt.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kSubtitleSizeKey = QStringLiteral("subtitles/size");

// What a refused change says: the player's reason, else the code's.
QString ReasonOf(const TResult& AResult)
{
    if (!AResult.Reason.empty())
        return QString::fromStdString(AResult.Reason);
    return QString::fromStdString(ResultReason(AResult.Code));
}

std::int32_t Within(std::int32_t AValue, std::int32_t ALow, std::int32_t AHigh)
{
    return std::clamp(AValue, ALow, AHigh);
}

} // namespace

std::int32_t ReadKeptSubtitleSize(std::int32_t ADefault)
{
    const QSettings settings;
    const QVariant value = settings.value(kSubtitleSizeKey);
    // A size never kept is the ordinary case and is not logged, unlike a value that cannot be
    // used.
    if (!value.isValid())
        return ADefault;
    bool number = false;
    // Read as text, because settings kept in an ini file come back as strings. Blanks around the
    // number are accepted; "120%" is not a number and gives the default.
    const int n = value.toString().trimmed().toInt(&number);
    if (!number || n < IStreamTiming::kMinSubtitleSize || n > IStreamTiming::kMaxSubtitleSize) {
        qCDebug(lcUi).noquote() << "the settings' value of" << kSubtitleSizeKey << "is no number from"
                                << IStreamTiming::kMinSubtitleSize << "to" << IStreamTiming::kMaxSubtitleSize
                                << "and is not taken";
        return ADefault;
    }
    return n;
}

TTimingKeys::TTimingKeys(TMainForm& AForm) : QObject(&AForm), FForm(AForm)
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    // The player's own size is the default, so without a usable kept value the two are equal and
    // nothing is set.
    const std::int32_t kept = ReadKeptSubtitleSize(player.SubtitleSize());
    if (kept != player.SubtitleSize())
        player.SetSubtitleSize(kept);
}

QString TTimingKeys::DelayText(std::int32_t AMs)
{
    // A negative number brings its own sign, and 0 gets none.
    return (AMs > 0 ? QStringLiteral("+") : QString()) + QString::number(AMs) + QStringLiteral(" ms");
}

void TTimingKeys::SoundDelayBy(std::int32_t AMs)
{
    if (!FForm.FileOpen())
        return;
    TVantuPlayer& player = FForm.VantuPlayer1;
    // A step past either limit lands on the limit instead of being refused.
    const std::int32_t next =
        Within(player.AudioDelay() + AMs, -IStreamTiming::kMaxDelayMs, IStreamTiming::kMaxDelayMs);
    if (const TResult r = player.SetAudioDelay(next); FAILED(r)) {
        FForm.ShowMessage(ReasonOf(r));
        return;
    }
    // Read back from the player, so that the message says what is in force, not what was asked
    // for.
    FForm.ShowMessage(QStringLiteral("Sound delay: ") + DelayText(player.AudioDelay()));
}

void TTimingKeys::SubtitleDelayBy(std::int32_t AMs)
{
    if (!FForm.FileOpen())
        return;
    TVantuPlayer& player = FForm.VantuPlayer1;
    const std::int32_t next =
        Within(player.SubtitleDelay() + AMs, -IStreamTiming::kMaxDelayMs, IStreamTiming::kMaxDelayMs);
    if (const TResult r = player.SetSubtitleDelay(next); FAILED(r)) {
        FForm.ShowMessage(ReasonOf(r));
        return;
    }
    FForm.ShowMessage(QStringLiteral("Subtitle delay: ") + DelayText(player.SubtitleDelay()));
}

void TTimingKeys::SubtitleSizeBy(std::int32_t ASteps)
{
    TVantuPlayer& player = FForm.VantuPlayer1;
    const std::int32_t before = player.SubtitleSize();
    // Steps count in kSizeStep: from 100, two steps ask for 120, before the limits apply.
    const std::int32_t next =
        Within(before + ASteps * kSizeStep, IStreamTiming::kMinSubtitleSize, IStreamTiming::kMaxSubtitleSize);
    if (const TResult r = player.SetSubtitleSize(next); FAILED(r)) {
        FForm.ShowMessage(ReasonOf(r));
        return;
    }
    // A step at a limit changes nothing and writes nothing, but the size is still shown.
    if (player.SubtitleSize() != before) {
        QSettings settings;
        settings.setValue(kSubtitleSizeKey, player.SubtitleSize());
    }
    FForm.ShowMessage(QStringLiteral("Subtitle size: %1 %").arg(player.SubtitleSize()));
}
