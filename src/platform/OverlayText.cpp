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
    // Only the boxes of the old and the new text are drawn again: a text
    // that changes ten times a second over the empty panel of a sound file
    // cost a third of the program's CPU while the whole panel was.
    const QRect area = area_ ? area_() : widget_->rect();
    const QRect before = OverlayTextBox(widget_->font(), area, text_, corner_);
    text_ = text;
    if (!text.isEmpty() && ms > 0)
        timer_->start(ms);
    else
        timer_->stop();
    widget_->update(before.united(OverlayTextBox(widget_->font(), area, text_, corner_)));
}

namespace {

// The font a text over this area is drawn in, and its margin.
QFont OverlayFont(const QFont& base, const QRect& area, int& margin)
{
    QFont font = base;
    // Grows with the picture, from readable in the panel to full screen.
    font.setPixelSize(std::clamp(area.height() / 18, 12, 40));
    margin = font.pixelSize() / 2;
    return font;
}

QRect BoxOf(const QFontMetrics& metrics, const QRect& area, int margin, const QString& text, Qt::Alignment corner)
{
    const QRect inner = area.adjusted(margin, margin, -margin, -margin);
    QRect box = metrics.boundingRect(inner, corner | Qt::TextWordWrap, text);
    box.adjust(-margin / 2, -margin / 4, margin / 2, margin / 4);
    return box;
}

} // namespace

QRect OverlayTextBox(const QFont& base, const QRect& area, const QString& text, Qt::Alignment corner)
{
    if (text.isEmpty() || area.isEmpty())
        return {};
    int margin = 0;
    const QFont font = OverlayFont(base, area, margin);
    // A pixel around it for antialiased edges.
    return BoxOf(QFontMetrics(font), area, margin, text, corner).adjusted(-1, -1, 1, 1);
}

void PaintOverlayText(QPainter& painter, const QRect& area, const QString& text, Qt::Alignment corner)
{
    if (text.isEmpty() || area.isEmpty())
        return;
    painter.save();
    int margin = 0;
    painter.setFont(OverlayFont(painter.font(), area, margin));
    const QRect box = BoxOf(painter.fontMetrics(), area, margin, text, corner);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}
