/*
 * Lays a play button, a slider and a time label in one row and paints a translucent black band
 * behind them. The constructor makes all three as children, so Qt deletes them with the bar, and
 * connects nothing: clicks and texts are left to the code that holds the bar. Each show event ends
 * in shown(), the cue to refresh them.
 */
#include "FullScreenBar.h"

#include "TrackBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

TFullScreenBar::TFullScreenBar()
{
    setObjectName(QStringLiteral("fullScreenBar"));
    // Drawn over the picture: only its own translucent band is painted.
    setAttribute(Qt::WA_TranslucentBackground);
    buttonPlayPause = new QPushButton(QStringLiteral("Play"), this);
    buttonPlayPause->setObjectName(QStringLiteral("buttonBarPlayPause"));
    trackBarSeek = new TTrackBar(this);
    trackBarSeek->setObjectName(QStringLiteral("trackBarSeek"));
    labelTime = new QLabel(this);
    labelTime->setObjectName(QStringLiteral("labelBarTime"));
    labelTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = labelTime->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    labelTime->setPalette(palette);
    // The keyboard stays with the full-screen picture, where every key of
    // the window works (the arrows seek, Esc leaves): nothing here takes it.
    for (QWidget* w : {static_cast<QWidget*>(buttonPlayPause), static_cast<QWidget*>(trackBarSeek),
                       static_cast<QWidget*>(labelTime)})
        w->setFocusPolicy(Qt::NoFocus);
    QFont larger = font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    labelTime->setFont(larger);
    // Room for a wide time, measured after the larger font is set, so the slider beside it keeps
    // its width as the digits change.
    labelTime->setMinimumWidth(labelTime->fontMetrics().horizontalAdvance(QStringLiteral("8:88:88.888 / 8:88:88.888")) + 8);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(buttonPlayPause);
    row->addWidget(trackBarSeek, 1);
    row->addWidget(labelTime);
}

QSize TFullScreenBar::sizeHint() const
{
    // A row 36 high is raised to 48; the 0 leaves the width as the layout asks.
    return QWidget::sizeHint().expandedTo(QSize(0, 48));
}

void TFullScreenBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 160));
}

void TFullScreenBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit shown();
}
