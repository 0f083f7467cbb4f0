#pragma once
// The bar of controls over the bottom of the full-screen picture: play or
// pause, the progress slider, and the time played and the length. The
// window makes it and keeps it; the video lays it over the picture while
// the pointer is shown there (TVantuPlayer::SetFullScreenBar), and it is a
// hidden window of its own the rest of the time.
#include <QWidget>

class QLabel;
class QPushButton;
class TTrackBar;

class TFullScreenBar : public QWidget {
    Q_OBJECT

public:
    TFullScreenBar();

    QPushButton* buttonPlayPause = nullptr;
    // Seeks as the window's progress slider does, step for step.
    TTrackBar* trackBarSeek = nullptr;
    QLabel* labelTime = nullptr;

    QSize sizeHint() const override;

signals:
    // Now over the picture: what it shows is read again.
    void shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
