/*
 * Draws the panel in layers: fill, bevel, centred window title, then two overlay texts. The show
 * methods hand their text and duration to an OverlayMessage each, and paintEvent has both drawn
 * over the rest.
 */
#include "Panel.h"

#include "OverlayText.h"

#include <QEvent>
#include <QPainter>

TPanel::TPanel(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::showMessage(const QString& text, int ms)
{
    FMessage.show(text, ms);
}

void TPanel::showStatus(const QString& text, int ms)
{
    FStatus.show(text, ms);
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, palette().color(QPalette::Window));

    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());

    const QString text = windowTitle();
    if (!text.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    // The message is painted last, so it lies over the status where the two overlap.
    FStatus.paint(painter, r);
    FMessage.paint(painter, r);
}

void TPanel::changeEvent(QEvent* event)
{
    // The title is part of the painted picture, so a new one needs a repaint.
    if (event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}
