#include "Panel.h"

#include "OverlayText.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

TPanel::TPanel(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    FMessageTimer = new QTimer(this);
    FMessageTimer->setSingleShot(true);
    connect(FMessageTimer, &QTimer::timeout, this, [this] { showMessage({}, 0); });
}

void TPanel::showMessage(const QString& text, int ms)
{
    FMessage = text;
    if (!text.isEmpty() && ms > 0)
        FMessageTimer->start(ms);
    else
        FMessageTimer->stop();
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
    if (!text.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    PaintOverlayText(painter, r, FMessage);
}

void TPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}
