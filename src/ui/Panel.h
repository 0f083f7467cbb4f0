#pragma once
// The video panel: a flat fill in the window colour of its palette with a
// raised one-pixel bevel, and its window text (the player's status text)
// drawn centred on one line in the text colour. The video itself is a child
// widget that the player places over it.
#include "OverlayText.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

class TPanel : public QWidget {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

    // A short text over the panel for ms milliseconds, where there is no
    // video to show it over; empty clears it.
    void showMessage(const QString& text, int ms);
    QString message() const { return FMessage.text(); }
    // Where playback stands, in the top-left corner (a file without video).
    void showStatus(const QString& text, int ms);
    QString status() const { return FStatus.text(); }
    // The picture a sound file carries of itself, drawn fitted into the
    // panel under the texts; a null image takes it away.
    void setCover(const QImage& image);
    // A cover as encoded in a file (JPEG, PNG, what Qt reads); null, with a
    // line in the log, when it cannot be read; null when empty.
    static QImage ReadCover(const std::vector<std::uint8_t>& AEncoded);
    const QImage& cover() const { return FCover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    OverlayMessage FMessage{this};
    OverlayMessage FStatus{this, Qt::AlignLeft | Qt::AlignTop};
    QImage FCover;
};
