#pragma once
// What the window tests share: where the generated media lives, answering
// the window's modal boxes and dialogs, and reading pixels off the screen.
//
// Every program linked with this keeps its settings and state in folders of
// its own (XDG_CONFIG_HOME and XDG_STATE_HOME), made empty when it starts
// and removed when it ends: no test reads what another test, or an earlier
// run, left behind, and the user's own are never touched, however the
// program is started.
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;
class TMainForm;

// A file of the generated test media.
QString TestMedia(const QString& name);

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Runs action; every error box it shows is recorded and answered with OK,
// after onSeen (when given) has looked at it.
QList<SeenBox> AnswerErrorBoxes(const std::function<void()>& action,
                                const std::function<void(const SeenBox&)>& onSeen = {});

// A failure while playing: what open opens writes its sound to a file that
// fills up after about a second, as a full disk would (a limit on file
// size fails its writes). PLAY is clicked, and the error boxes answered
// until playback halts (within timeoutMs) are returned.
QList<SeenBox> PlayIntoAFullSoundOutput(TMainForm& form, const std::function<void()>& open, int timeoutMs);

// Presses OPEN and chooses path in the open dialog; the error boxes that
// follow are answered and returned.
QList<SeenBox> OpenThroughDialog(TMainForm& form, const QString& path);

// Shows the window and waits until it is exposed and active. Under a
// Wayland compositor without a seat (headless weston), which activates no
// window, the tests stand in for its focus from the first call on.
void ShowAndActivate(QWidget& window);

// What the screen shows of a widget (the video drawn over it included).
QImage Grab(QWidget* widget);

// Polls until condition holds or timeoutMs passes, processing events.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);
