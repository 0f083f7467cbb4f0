#pragma once
// The window's keys, all from one table: what F1 lists (a row each), and
// behind each row the commands that make it work (name, key sequences,
// whether a key held down repeats, how the key reaches the window, the
// handler). The shortcuts, the window's own key presses, F1's list and the
// tests are made from it; README.md and the manual list the same rows.
#include <QKeySequence>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class QKeyEvent;
class TMainForm;

// How a key reaches its handler.
enum class TKeyWay {
    // An application shortcut of the window (a QAction): matched before the
    // focused control sees the key, and while the full-screen video window
    // has the keyboard; a modal box or dialog over the window blocks it. A
    // focused control keeps a key by claiming it (ShortcutOverride): a
    // factor edit the keys it types and edits with, a slider those of its
    // own axis.
    Shortcut,
    // The window's own key press: only what the focused control lets
    // through reaches it (a factor edit lets Enter through).
    Press,
};

struct TKeyCommand {
    const char* name; // the QAction's object name, or the press's
    QList<QKeySequence> keys;
    bool autoRepeat;
    TKeyWay way;
    void (*handler)(TMainForm& AForm);
};

// A row of F1's list: what is pressed, and what it does.
struct TKeyRow {
    QString keys;
    QString action;
    std::vector<TKeyCommand> commands;
};

const std::vector<TKeyRow>& KeyTable();

// The table's shortcuts as actions of the window, each run guarded.
void AddWindowKeys(TMainForm& AForm);
// A key press that reached the window itself; true when it was one of the
// table's presses, and was handled.
bool WindowKeyPressed(TMainForm& AForm, const QKeyEvent& AEvent);

// The handlers of the keys. Those that act on the file do nothing while
// none is open.
void KeyPlayPause(TMainForm& AForm);
void KeyStep(TMainForm& AForm, bool AForward);
// AMilliseconds forward (negative: back); a file that cannot be positioned
// says so briefly, with no error box.
void KeySeek(TMainForm& AForm, std::int64_t AMilliseconds);
// To the start, as the progress slider seeks there: also how a file that
// started where it was stopped starts over.
void KeyChapter(TMainForm& AForm, bool AForward);
void KeyHome(TMainForm& AForm);
// One step is the volume slider's tick interval; the slider moves and the
// player follows it. A mute ends.
void KeyVolume(TMainForm& AForm, int ADirection);
void KeyMute(TMainForm& AForm);
// Interlaced video deinterlaced on screen, or shown as decoded; says which.
void KeyDeinterlace(TMainForm& AForm);
void KeySpeed(TMainForm& AForm, bool AFaster);
void KeyNormalSpeed(TMainForm& AForm);
void KeyFullScreen(TMainForm& AForm);
void KeyOpen(TMainForm& AForm);
void KeyQuit(TMainForm& AForm);
// F1: the table's rows in a window of its own, which does not block the
// main window (its keys go on working while it is open); made once.
void KeyShowKeys(TMainForm& AForm);
// Enter runs the focused button, and only that one; where no button has
// the focus (the factor edits, the sliders) it clicks the default button,
// OPEN. The buttons do not take Enter themselves, so every Enter arrives
// here exactly once.
void KeyEnter(TMainForm& AForm);
// Esc in the main window while the video is full screen; the video window
// takes its own, and a dialog closes on it.
void KeyLeaveFullScreen(TMainForm& AForm);
