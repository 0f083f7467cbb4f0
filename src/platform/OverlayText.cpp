#include "OverlayText.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>

OverlayMessage::OverlayMessage(QWidget* widget, Qt::Alignment corner)
    : widget_(widget), corner_(corner), timer_(new QTimer(widget))
{
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, widget, [this] { show({}, 0); });
}

void OverlayMessage::show(const QString& text, int ms)
{
    if (text == text_) {
        // Nothing new to draw (a text shown steadily is given again and
        // again while paused): only its time starts over.
        if (text.isEmpty() || ms <= 0)
            timer_->stop();
        else
            timer_->start(ms);
        return;
    }
    text_ = text;
    if (!text.isEmpty() && ms > 0)
        timer_->start(ms);
    else
        timer_->stop();
    widget_->update();
}

void PaintOverlayText(QPainter& painter, const QRect& area, const QString& text, Qt::Alignment corner)
{
    if (text.isEmpty() || area.isEmpty())
        return;
    painter.save();
    QFont font = painter.font();
    // Grows with the picture, from readable in the panel to full screen.
    font.setPixelSize(std::clamp(area.height() / 18, 12, 40));
    painter.setFont(font);
    const int margin = font.pixelSize() / 2;
    const QRect inner = area.adjusted(margin, margin, -margin, -margin);
    QRect box = painter.fontMetrics().boundingRect(inner, corner | Qt::TextWordWrap, text);
    box.adjust(-margin / 2, -margin / 4, margin / 2, margin / 4);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}
