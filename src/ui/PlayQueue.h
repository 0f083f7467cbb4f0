#pragma once
// The files waiting to play in turn: the command line's, or those dropped on
// the window, the panel or the picture. The first opens as OPEN would and
// plays; the next follows on end of stream, and after a failure while
// playing once its box has been answered. A file that cannot be opened shows
// its error box, and the next one follows. Opening a file by hand, or a new
// list of files, replaces those waiting.
#include <QObject>
#include <QStringList>

class QEvent;
class QMimeData;
class QWidget;
class TMainForm;

class TPlayQueue : public QObject {
public:
    // Watches the window, the panel and whatever the panel holds (the
    // picture, made by the media layer) for drops.
    explicit TPlayQueue(TMainForm& AForm);

    void PlayFiles(const QStringList& AFileNames);
    // A file opened as OPEN would, then played; the files waiting are
    // forgotten.
    void OpenAndPlay(const QString& AFileName);
    // A file chosen by hand: the files waiting are forgotten.
    void Forget();
    // The files still waiting after the one playing.
    const QStringList& Files() const { return FQueue; }
    // The files of the same list that played before the one playing.
    const QStringList& PlayedFiles() const { return FPlayed; }

    // The next file waiting plays now; false where none waits.
    bool PlayNext();
    // The file of the list that played before this one plays again, and
    // this one waits after it; false where there is none.
    bool PlayPrevious();

    // The file playing ended or failed: the next waiting file is due.
    void MarkNextDue();
    // After the graph's events have been handled, and the box of a failure
    // answered, not under it: the file that is due plays.
    void PlayNextDue();

    // The local files (not folders) a drag or drop carries; empty for
    // anything else, which the window refuses.
    static QStringList DroppedFiles(const QMimeData* AData);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // Opens and plays; false when the open failed (its box was shown).
    bool TryOpenAndPlay(const QString& AFileName);
    // The next waiting file that opens plays.
    void PlayNextQueued();
    // A drag or drop on the window, the panel or the picture; true when it
    // was one.
    bool HandleDrag(QEvent* AEvent);
    void WatchForDrops(QWidget* AWidget);

    TMainForm& FForm;
    // The window's panel, told apart from the other widgets watched without
    // reaching into the window, which may be on its way out.
    QWidget* FPanel;
    QStringList FQueue;
    QStringList FPlayed;
    // The file of the list that is playing; empty for one opened by hand.
    QString FCurrent;
    // Counts the times a new list of files replaced the waiting ones.
    int FQueueGeneration = 0;
    // The file playing ended or failed while files wait: the next follows.
    bool FAdvanceQueue = false;
};
