#pragma once
// Short texts drawn over a picture (the video, or the empty video panel): a
// dark box that stays legible over anything, shown for a while and then
// gone. Messages sit in the bottom-left corner, where playback stands in the
// top-left one.
#include <QRect>
#include <QString>
#include <Qt>

#include <functional>

class QPainter;
class QTimer;
class QWidget;

class QFont;

// Where such a text is drawn over area in a widget whose font is base
// (empty for no text).
QRect OverlayTextBox(const QFont& base, const QRect& area, const QString& text,
                     Qt::Alignment corner = Qt::AlignLeft | Qt::AlignBottom);
void PaintOverlayText(QPainter& painter, const QRect& area, const QString& text,
                      Qt::Alignment corner = Qt::AlignLeft | Qt::AlignBottom);

// The text a widget shows over itself, and the timer that takes it away.
// The widget paints it (paint) from its own paintEvent.
class OverlayMessage {
public:
    explicit OverlayMessage(QWidget* widget, Qt::Alignment corner = Qt::AlignLeft | Qt::AlignBottom);

    // For ms milliseconds, or until replaced when 0; empty clears it.
    void show(const QString& text, int ms);
    // Where the widget paints the text, when not over the whole of it:
    // asked at every change, so that what is drawn again is where it is.
    void setArea(std::function<QRect()> area) { area_ = std::move(area); }
    const QString& text() const { return text_; }
    void paint(QPainter& painter, const QRect& area) const { PaintOverlayText(painter, area, text_, corner_); }

private:
    QWidget* widget_;
    Qt::Alignment corner_;
    QTimer* timer_;
    QString text_;
    std::function<QRect()> area_;
};
