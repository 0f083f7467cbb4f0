/*
 * Takes the loop command to the player and shows the result on the progress slider. The player
 * holds the marks in its own units; Show() copies them to the slider in slider steps, and the
 * band, a child laid over the slider, paints from that copy. Negative positions stand for marks
 * not set.
 */
#include "LoopMarks.h"

#include "FormMain.h"
#include "PositionText.h"
#include "TrackBar.h"

#include <QEvent>
#include <QPainter>

TLoopBand::TLoopBand(TTrackBar* ABar) : QWidget(ABar), FBar(ABar)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("loopBand"));
    setGeometry(ABar->rect());
    // No layout holds the band, so it follows the slider's size by watching its resize events; the
    // base call in the filter lets them go on to the slider.
    ABar->installEventFilter(this);
    show();
}

bool TLoopBand::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FBar && event->type() == QEvent::Resize)
        setGeometry(FBar->rect());
    return QWidget::eventFilter(watched, event);
}

void TLoopBand::paintEvent(QPaintEvent*)
{
    const int a = FBar->LoopStart(), b = FBar->LoopEnd();
    if (a < 0)
        return;
    QPainter painter(this);
    const QColor mark = palette().color(QPalette::Highlight);
    const int xa = FBar->pointOf(a);
    // Both rows belong to the band: at height 20 they are 1 and 18, so the mark lines are 18 tall.
    const int top = 1, bottom = height() - 2;
    if (b >= 0) {
        const int xb = FBar->pointOf(b);
        QColor band = mark;
        band.setAlpha(70);
        painter.fillRect(QRect(QPoint(xa, top), QPoint(xb, bottom)), band);
        painter.fillRect(QRect(xb - 1, top, 2, bottom - top + 1), mark);
    }
    painter.fillRect(QRect(xa - 1, top, 2, bottom - top + 1), mark);
}

QString TLoopMarks::TimeOf(std::int64_t APosition) const
{
    std::string text;
    if (FAILED(FForm.VantuPlayer1.DescribeTime(APosition, text)))
        return QString::number(APosition);
    return QString::fromStdString(text);
}

void TLoopMarks::Mark()
{
    if (!FForm.FileOpen())
        return;
    FForm.UserActed();
    const TVantuPlayer::TLoopStep step = FForm.VantuPlayer1.MarkLoop();
    // Done before the result is looked at, so the slider matches the player's marks after a failed
    // step too.
    Show();
    if (FAILED(step.Result)) {
        FForm.ShowMessage(step.Result.Reason.empty() ? QStringLiteral("This file cannot be positioned.")
                                                     : QString::fromStdString(step.Result.Reason));
        return;
    }
    switch (step.Mark) {
    case TVantuPlayer::TLoopMark::A:
        FForm.ShowMessage(QStringLiteral("Loop A: ") + TimeOf(step.A));
        break;
    case TVantuPlayer::TLoopMark::Loop:
        FForm.ShowMessage(QStringLiteral("A-B loop: %1 \u2013 %2").arg(TimeOf(step.A), TimeOf(step.B)));
        break;
    case TVantuPlayer::TLoopMark::Off:
        FForm.ShowMessage(QStringLiteral("Loop off"));
        break;
    }
    FForm.PositionText().ShowWhereAmI();
}

void TLoopMarks::Show()
{
    const TVantuPlayer& player = FForm.VantuPlayer1;
    TTrackBar* slider = FForm.trackBarProgress;
    const std::int64_t unit = TMainForm::kProgressUnitsPerStep;
    // B is tested before it is divided: -1 divided by a unit above 1 gives 0, which would pass for
    // a mark at the start.
    if (player.LoopA() < 0)
        slider->ClearLoop();
    else
        slider->SetLoop(int(player.LoopA() / unit), player.LoopB() < 0 ? -1 : int(player.LoopB() / unit));
}
