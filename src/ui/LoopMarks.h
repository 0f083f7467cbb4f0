#pragma once
// The A-B loop in the window: L's three presses (A, then B, then off), what
// each says over the picture, and the marks on the progress slider. The
// player keeps the loop; this shows it.
#include <QWidget>

class TMainForm;
class TTrackBar;

// A and B drawn over a track bar's groove, with the stretch between them;
// a child the size of the bar that lets the mouse through to it.
class TLoopBand : public QWidget {
public:
    explicit TLoopBand(TTrackBar* ABar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TTrackBar* FBar;
};

class TLoopMarks {
public:
    explicit TLoopMarks(TMainForm& AForm) : FForm(AForm) {}

    // L: the next of A, B and off, said over the picture.
    void Mark();
    // The slider's marks as the player's loop stands (none after another
    // file opens).
    void Show();

private:
    QString TimeOf(std::int64_t APosition) const;

    TMainForm& FForm;
};
