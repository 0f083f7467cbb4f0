#pragma once
// What the window says over the picture, or over the panel for a file
// without one: its messages, where playback stands, and that the sound is
// off; and the time under the pointer over the progress slider. The window
// owns one; its keys and handlers say things through it.
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <string>

class QTimer;
class TMainForm;

class TPositionText : public QObject {
public:
    explicit TPositionText(TMainForm& AForm);

    // Where playback stands, over the picture: briefly after each change
    // (a file starts, play, pause, stop, a seek or step), steadily while
    // not playing; over the panel, under the title, for a file without a
    // picture.
    void ShowWhereAmI();
    void RefreshWhereAmI();
    // The graph told the window something that may change the text while
    // it rests (not playing, nothing changed for a while): read it again
    // and keep reading.
    void Wake();

    // A message for a moment. While the sound is off, "Muted" comes back
    // once it has gone.
    void ShowMessage(const QString& AText);
    // "Muted", until another message replaces it.
    void ShowMuted();
    static QString MutedText();
    // The volume slider's place along its track: its minimum is 0 %, its
    // maximum 100 %.
    QString VolumeText() const;

private:
    // A text over the video, or over the panel without one, for AMs
    // milliseconds (0: until replaced).
    void ShowOverlayMessage(const QString& AText, int AMs);

    TMainForm& FForm;
    // A child of the window, named as its other controls are.
    QTimer* timerWhereAmI = nullptr;
    QElapsedTimer FWhereAmIShown;
    bool FWasPlaying = false;
    // The text last shown, and for how many ticks running it has not
    // changed while not playing.
    std::string FLastWhere;
    int FSameTicks = 0;
    bool FResting = false; // the timer stopped itself on an unchanged text
    // Counts the messages shown, so that "Muted" comes back only after the
    // last of them.
    int FMessageSerial = 0;
};
