#pragma once
// The video panel: a flat fill in the window colour of its palette with a
// raised one-pixel bevel, and its window text (the player's status text)
// drawn centred on one line in the text colour. The video itself is a child
// widget that the player places over it.
#include <QWidget>

class TPanel : public QWidget {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
