#pragma once
// What the window offers while a file is watched: the time played and the
// length beside the progress slider (labelTime), the bar of controls over
// the full-screen picture, the mouse wheel over the picture (it seeks), and
// Open… and Play / Pause at the head of the picture's context menu. The
// window makes one and reaches it; it goes before the window's controls do.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QAction;
class QLabel;
class QTimer;
class QWheelEvent;
class TFullScreenBar;
class TMainForm;
class TPanel;

class TWatching : public QObject {
public:
    explicit TWatching(TMainForm& AForm);
    ~TWatching() override;

    // One notch of the wheel over the picture seeks as Right / Left do.
    static constexpr std::int64_t kWheelNotchMs = 5000;
    // How often the time is read again while playing.
    static constexpr int kTimeTickMs = 250;

    // After the window's anchors have placed its controls: the time label
    // takes the right end of the progress slider's place.
    void Layout();
    // A file opened: the full-screen bar goes with its picture.
    void Opened();

    TFullScreenBar* Bar() const { return FBar; }
    QAction* actionMenuOpen = nullptr;
    QAction* actionMenuPlayPause = nullptr;

    // "played / length" at the slider's tooltip precision, or empty
    // without a file.
    QString TimeText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Playing or not, another file, another length: the texts, the timer.
    void Follow();
    // Where playback stands, in the label and on the bar.
    void Refresh();
    void Wheel(QWheelEvent& AEvent);
    void BarSeek();

    TMainForm& FForm;
    QPointer<TPanel> FPanel;
    QPointer<QLabel> FLabel;
    TFullScreenBar* FBar = nullptr;
    QTimer* timerTime = nullptr;
    // Wheel turns of less than a notch (fine-grained wheels, touchpads).
    int FWheelRest = 0;
    // The bar's slider moved by the program, not by the user.
    bool FBarQuiet = false;
};
