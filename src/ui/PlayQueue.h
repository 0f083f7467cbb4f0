#pragma once
// The files waiting to play in turn, as the play list (PlayList) holds them:
// the command line's, those dropped on the window, the panel or the
// picture, those chosen together in the open dialog, and the media files of
// a folder ("Open folder…"). The first opens as OPEN would and plays; the
// next follows on end of stream (or the same file again, or the list from
// its start, as the repeat mode says), and after a failure while playing
// once its box has been answered. A file that cannot be opened is marked in
// the list with its reason and passed over: the first failure of a run (one
// start of the list by the user, and what follows by itself) shows its error
// box, the later ones say so over the video and in the log. Opening a file
// by hand, or a new list of files, replaces the list. The list, its current
// entry and the repeat mode are kept in the settings: a run started without
// files finds them, and plays nothing until asked.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "PlayList.h"

class QAction;
class QEvent;
class QMimeData;
class QWidget;
class TMainForm;
class TPlayListView;

class TPlayQueue : public QObject {
public:
    // Watches the window, the panel and whatever the panel holds (the
    // picture, made by the media layer) for drops; the list kept from the
    // last run is read back.
    explicit TPlayQueue(TMainForm& AForm);

    // A new list: the first file that opens plays.
    void PlayFiles(const QStringList& AFileNames);
    // A new list chosen through OPEN: the first file that opens is opened
    // as OPEN opens one, and is not played.
    void OpenFiles(const QStringList& AFileNames);
    // A file opened as OPEN would, then played; it is the whole list.
    void OpenAndPlay(const QString& AFileName);
    // The media files of a folder join the end of the list; the first of
    // them plays where no file is open.
    void AddFolder(const QString& AFolder);
    // "Open folder…": a dialog to choose the folder for AddFolder.
    void ChooseFolder();
    // The entry ARow plays now (a double-click or Enter in the list): a
    // file marked as failed is tried again.
    void PlayRow(int ARow);

    // The files still waiting after the current entry, in the list's order.
    QStringList Files() const;

    // The next entry plays now; false where none follows.
    bool PlayNext();
    // The entry before this one plays; false where there is none.
    bool PlayPrevious();
    // What PlayNext and PlayPrevious would find.
    bool CanGoNext() const { return FList.Next(false) >= 0; }
    bool CanGoPrevious() const { return FList.Previous() >= 0; }

    // The file playing ended or failed: the next entry is due.
    void MarkNextDue();
    // After the graph's events have been handled, and the box of a failure
    // answered, not under it: the file that is due plays.
    void PlayNextDue();
    // The file playing failed (AMessage: what its box says): its entry is
    // marked, and passed over from now on.
    void MarkPlayingFailed(const QString& AMessage);

    TPlayList& List() { return FList; }
    const TPlayList& List() const { return FList; }
    TRepeat Repeat() const { return FList.Repeat(); }
    // Kept in the settings and said over the video.
    void SetRepeat(TRepeat ARepeat);

    // F8 and the picture's context menu: the list's window shown or hidden.
    void ToggleView();
    // The list's window, made when first shown; null before.
    TPlayListView* View() const { return FView; }

    // The local files (not folders) a drag or drop carries; empty for
    // anything else, which the window refuses.
    static QStringList DroppedFiles(const QMimeData* AData);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    enum class Direction { Forward, Back };
    // From ARow on in ADirection, the first entry that opens is opened
    // (and played, APlay); those that fail are marked.
    void OpenFrom(int ARow, bool APlay, Direction ADirection);
    // Opens (and plays) one entry; false when the open failed.
    bool TryOpen(int ARow, bool APlay);
    // A new start of the list by the user: its first failure is shown.
    void NewRun();
    void Save() const;
    void Restore();
    // A drag or drop on the window, the panel or the picture; true when it
    // was one.
    bool HandleDrag(QEvent* AEvent);
    void WatchForDrops(QWidget* AWidget);

    TMainForm& FForm;
    // The window's panel, told apart from the other widgets watched without
    // reaching into the window, which may be on its way out.
    QWidget* FPanel;
    TPlayList FList;
    // A child of the window: it lives as long as the window.
    TPlayListView* FView = nullptr;
    QAction* FViewAction = nullptr;
    // Counts the times the user replaced or moved in the list: an open
    // under an error box gives way to what was asked meanwhile.
    int FGeneration = 0;
    // The file playing ended or failed: what follows it is due.
    bool FAdvance = false;
    // The run's first failure has shown its box.
    bool FFailureShown = false;
    bool FRestoring = false;
};
