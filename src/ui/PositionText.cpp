#include "PositionText.h"

#include "ChapterMenu.h"
#include "FormMain.h"
#include "LogQt.h"
#include "Panel.h"
#include "TrackBar.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <string>

TPositionText::TPositionText(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm)
{
    timerWhereAmI = new QTimer(&AForm);
    timerWhereAmI->setObjectName(QStringLiteral("timerWhereAmI"));
    timerWhereAmI->setInterval(100);
    connect(timerWhereAmI, &QTimer::timeout, this, [this] { FForm.Guarded([this] { RefreshWhereAmI(); }, false); });

    // Hovering over the progress slider tells the time at that point.
    AForm.trackBarProgress->hoverText = [this](int position) {
        std::string text;
        if (!FForm.FileOpen() ||
            FAILED(FForm.VantuPlayer1.DescribeTime(position * TMainForm::kProgressUnitsPerStep, text)))
            return QString();
        return QString::fromStdString(text);
    };
}

void TPositionText::ShowMessage(const QString& AText)
{
    constexpr int kShownMs = 2000;
    qCDebug(lcUi).noquote() << "message:" << AText;
    ShowOverlayMessage(AText, kShownMs);
    // While the sound is off the window says so for as long as it lasts: a
    // message of its own stays until another replaces it, and after one
    // that fades it comes back.
    const int serial = ++FMessageSerial;
    if (FForm.Muted() && AText != MutedText())
        QTimer::singleShot(kShownMs, this, [this, serial] {
            if (FForm.Muted() && serial == FMessageSerial)
                ShowOverlayMessage(MutedText(), 0);
        });
}

void TPositionText::ShowMuted()
{
    ++FMessageSerial;
    ShowOverlayMessage(MutedText(), 0);
}

QString TPositionText::MutedText()
{
    return QStringLiteral("Muted");
}

QString TPositionText::VolumeText() const
{
    const TTrackBar* slider = FForm.trackBarVolume;
    const int span = std::max(1, slider->maximum() - slider->minimum());
    const int percent = (slider->position() - slider->minimum()) * 100 / span;
    return QStringLiteral("Volume %1 %").arg(percent);
}

void TPositionText::ShowOverlayMessage(const QString& AText, int AMs)
{
    if (FAILED(FForm.VantuPlayer1.ShowMessage(AText.toStdString(), AMs)))
        FForm.panelVideo->showMessage(AText, AMs);
}

void TPositionText::ShowWhereAmI()
{
    FWhereAmIShown.start();
    FWasPlaying = FForm.VantuPlayer1.Playing();
    FSameTicks = 0;
    FResting = false;
    RefreshWhereAmI();
    timerWhereAmI->start();
}

void TPositionText::Wake()
{
    // Only a rest of its own ends here: a timer stopped for want of a file
    // starts again with the next one.
    if (!FResting || timerWhereAmI->isActive())
        return;
    FResting = false;
    FSameTicks = 0;
    RefreshWhereAmI();
    timerWhereAmI->start();
}

void TPositionText::RefreshWhereAmI()
{
    constexpr qint64 kBriefMs = 1500;
    TVantuPlayer& player = FForm.VantuPlayer1;
    TPanel* panel = FForm.panelVideo;
    std::string where;
    if (player.FileName().empty() || FAILED(player.DescribePosition(where))) {
        panel->showStatus({}, 0);
        timerWhereAmI->stop();
        FResting = false;
        return;
    }
    // The chapter playing, after where it stands.
    if (const TChapterMenu* chapters = FForm.ChapterMenu())
        if (const QString title = chapters->TitleNow(); !title.isEmpty())
            where += " \u00b7 " + title.toStdString();
    // Playback that started or stopped by itself (the end, a failure) is a
    // change too.
    if (player.Playing() != FWasPlaying) {
        FWasPlaying = player.Playing();
        FWhereAmIShown.start();
    }
    const bool shown = !player.Playing() || FWhereAmIShown.elapsed() < kBriefMs;
    // Not playing, the text changes only with what the window does or is
    // told (a move settled, the length found: Wake); once it has read the
    // same for half a second the timer rests. Ten wake-ups a second of a
    // paused window were most of its CPU (measured 0.03 s in 10 s, 0.00
    // without).
    constexpr int kRestAfterTicks = 5;
    FSameTicks = !player.Playing() && where == FLastWhere ? FSameTicks + 1 : 0;
    FLastWhere = where;
    if (FSameTicks >= kRestAfterTicks) {
        timerWhereAmI->stop();
        FResting = true;
    }
    if (SUCCEEDED(player.ShowStatus(shown ? where : std::string(), 0))) {
        panel->showStatus({}, 0);
        return;
    }
    // No picture to draw over: the panel says what plays, and where.
    std::string title;
    player.GetTitle(title);
    const QString head = title.empty() ? QFileInfo(QString::fromStdU16String(player.FileName())).fileName()
                                       : QString::fromStdString(title);
    // While it plays, the panel counts whole seconds, as a sound file's time
    // is read: the text then changes once a second, not at every tick, and
    // so is drawn once a second (a tenth of a sound file's CPU went into
    // drawing it ten times a second). Stopped or paused, it is exact.
    QString text = QString::fromStdString(where);
    if (player.Playing()) {
        static const QRegularExpression milliseconds(QStringLiteral("(\\d:\\d\\d:\\d\\d)\\.\\d{3}"));
        text.replace(milliseconds, QStringLiteral("\\1"));
    }
    panel->showStatus(head + QLatin1Char('\n') + text, 0);
}
