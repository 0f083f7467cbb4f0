#pragma once
// Short texts drawn over a picture (the video, or the empty video panel): a
// dark box in the bottom-left corner that stays legible over anything, shown
// for a while and then gone.
#include <QRect>
#include <QString>

class QPainter;
class QTimer;
class QWidget;

void PaintOverlayText(QPainter& painter, const QRect& area, const QString& text);

// The text a widget shows over itself, and the timer that takes it away.
// The widget paints it (paint) from its own paintEvent.
class OverlayMessage {
public:
    explicit OverlayMessage(QWidget* widget);

    // For ms milliseconds, or until replaced when 0; empty clears it.
    void show(const QString& text, int ms);
    const QString& text() const { return text_; }
    void paint(QPainter& painter, const QRect& area) const { PaintOverlayText(painter, area, text_); }

private:
    QWidget* widget_;
    QTimer* timer_;
    QString text_;
};
