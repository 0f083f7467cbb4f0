/*
 * Paints the panel in layers: background and bevel first, then either the cover or the window
 * title, and the status and message texts last, on top. The setters store what to show, and
 * paintEvent draws from that stored state.
 */
#include "Panel.h"

#include "LogQt.h"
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

QImage TPanel::ReadCover(const std::vector<std::uint8_t>& AEncoded)
{
    // No bytes means the file has no cover, which needs no log line; only data that fails to
    // decode gets one.
    if (AEncoded.empty())
        return {};
    QImage image = QImage::fromData(AEncoded.data(), int(AEncoded.size()));
    if (image.isNull())
        qCInfo(lcUi) << "the file's cover picture cannot be read (" << AEncoded.size() << "bytes)";
    return image;
}

void TPanel::setCover(const QImage& image)
{
    if (image.isNull() && FCover.isNull())
        return;
    FCover = image;
    update();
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
    // The bevel takes a pixel on each side, so below 3 by 3 nothing is left for the cover.
    if (!FCover.isNull() && r.width() > 2 && r.height() > 2) {
        // Inside the bevel, its shape kept, as large as the panel allows.
        const QRect inside = r.adjusted(1, 1, -1, -1);
        // A 400x300 cover in a 200x200 space becomes 200x150.
        QRect place(QPoint(), FCover.size().scaled(inside.size(), Qt::KeepAspectRatio));
        place.moveCenter(inside.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, FCover);
    } else if (!text.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    FStatus.paint(painter, r);
    FMessage.paint(painter, r);
}

void TPanel::changeEvent(QEvent* event)
{
    // paintEvent draws the title itself, so a new one needs a repaint.
    if (event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}
