#pragma once
// What opening offers and remembers: the open dialog's filter and the folder
// it starts in, and "Recent files" in the panel's context menu. What is
// remembered is kept in the settings (QSettings), so that the next run, and
// another Tovaro running beside this one, find it.
#include <QObject>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;
class TMainForm;

// The organization and application names the settings are kept under
// (~/.config/tovaro/tovaro.conf, or under $XDG_CONFIG_HOME): the program
// sets them before its window is made, and so do the tests.
void NameTheApplication();

// A path as a user reads it: the home folder as ~.
QString ShortPath(const QString& APath);

// What the open dialog offers: the media files GStreamer can play here,
// then all files.
QStringList OpenDialogFilters();
// The window's open dialog, made once: Qt's own, with those filters.
QFileDialog* MakeOpenDialog(QWidget* AOwner);
// The files chosen in the dialog once accepted: those selected together in
// its lists, or a name set over the file it opened with selected.
QStringList ChosenFiles(const QFileDialog& ADialog);
// Before the dialog shows: the name chosen last in this run, else the
// folder used last, in this run or an earlier one.
void StartOpenDialog(QFileDialog& ADialog, const QString& ALastChosen);
// The folder of a file chosen is where the dialog starts next time.
void RememberOpenFolder(const QString& AChosen);

// "Recent files": the files last opened, most recent first. A file that is
// no longer there is shown disabled: the drive it is on may come back.
class TRecentFiles : public QObject {
public:
    // How many files the menu keeps.
    static constexpr int kRecentFiles = 10;

    // Makes the window's menuRecent and puts it in the panel's context menu.
    explicit TRecentFiles(TMainForm& AForm);

    QStringList Files() const { return FRecent; }
    // A file opened: first in the menu, its folder where the open dialog
    // starts next time.
    void RememberOpened(const QString& AFileName);

private:
    void FillRecentMenu();

    TMainForm& FForm;
    QStringList FRecent;
};
