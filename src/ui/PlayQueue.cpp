#include "PlayQueue.h"

#include "FormMain.h"
#include "LogQt.h"
#include "Panel.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <utility>

TPlayQueue::TPlayQueue(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm), FPanel(AForm.panelVideo)
{
    WatchForDrops(&AForm);
    WatchForDrops(FPanel);
    for (QWidget* child : FPanel->findChildren<QWidget*>())
        WatchForDrops(child);
}

void TPlayQueue::WatchForDrops(QWidget* AWidget)
{
    AWidget->setAcceptDrops(true);
    AWidget->installEventFilter(this);
}

void TPlayQueue::PlayFiles(const QStringList& AFileNames)
{
    FQueue = AFileNames;
    FPlayed.clear();
    FCurrent.clear();
    ++FQueueGeneration;
    FAdvanceQueue = false;
    PlayNextQueued();
}

void TPlayQueue::OpenAndPlay(const QString& AFileName)
{
    Forget();
    TryOpenAndPlay(AFileName);
}

void TPlayQueue::Forget()
{
    FQueue.clear();
    FPlayed.clear();
    FCurrent.clear();
    ++FQueueGeneration;
}

bool TPlayQueue::PlayNext()
{
    if (FQueue.isEmpty())
        return false;
    ++FQueueGeneration;
    FAdvanceQueue = false;
    PlayNextQueued();
    return true;
}

bool TPlayQueue::PlayPrevious()
{
    if (FPlayed.isEmpty())
        return false;
    ++FQueueGeneration;
    FAdvanceQueue = false;
    if (!FCurrent.isEmpty())
        FQueue.prepend(FCurrent);
    FCurrent.clear();
    const QString previous = FPlayed.takeLast();
    if (TryOpenAndPlay(previous))
        FCurrent = previous;
    return true;
}

void TPlayQueue::MarkNextDue()
{
    if (!FQueue.isEmpty())
        FAdvanceQueue = true;
}

void TPlayQueue::PlayNextDue()
{
    if (std::exchange(FAdvanceQueue, false) && !FQueue.isEmpty())
        QTimer::singleShot(0, this, [this, generation = FQueueGeneration] {
            if (generation == FQueueGeneration)
                PlayNextQueued();
        });
}

bool TPlayQueue::TryOpenAndPlay(const QString& AFileName)
{
    bool opened = false;
    FForm.Guarded([&] {
        FForm.OpenChosenFile(AFileName);
        opened = true;
        FForm.buttonPlayClick(&FForm);
    });
    return opened;
}

void TPlayQueue::PlayNextQueued()
{
    // An error box waits for its answer in an event loop of its own: files
    // dropped meanwhile replace these.
    const int generation = FQueueGeneration;
    while (!FQueue.isEmpty() && generation == FQueueGeneration) {
        const QString next = FQueue.takeFirst();
        qCDebug(lcUi).noquote() << "next to play:" << next << "then" << FQueue.size() << "more";
        if (TryOpenAndPlay(next)) {
            if (!FCurrent.isEmpty())
                FPlayed << FCurrent;
            FCurrent = next;
            return;
        }
    }
}

QStringList TPlayQueue::DroppedFiles(const QMimeData* AData)
{
    QStringList files;
    if (!AData || !AData->hasUrls())
        return files;
    for (const QUrl& url : AData->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo file(url.toLocalFile());
        if (url.toLocalFile().isEmpty() || file.isDir())
            continue;
        files << file.absoluteFilePath();
    }
    return files;
}

bool TPlayQueue::HandleDrag(QEvent* AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // QDragEnterEvent and QDragMoveEvent are drop events too.
    auto* drop = static_cast<QDropEvent*>(AEvent);
    const QStringList files = DroppedFiles(drop->mimeData());
    if (files.isEmpty()) {
        drop->ignore();
        return true;
    }
    if (drop->possibleActions() & Qt::CopyAction) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
    } else {
        drop->acceptProposedAction();
    }
    if (type == QEvent::Drop) {
        qCDebug(lcUi).noquote() << "dropped" << files.join(QStringLiteral(", "));
        // Opened once the drop has finished: the one who dragged is not kept
        // waiting by an open, or by its error box.
        QTimer::singleShot(0, this, [this, files] { PlayFiles(files); });
    }
    return true;
}

bool TPlayQueue::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The picture is made by the media layer inside the panel, and leaves
    // it for full screen: each child the panel gets is watched as well.
    if (AWatched == FPanel && AEvent->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(AEvent)->child()))
            WatchForDrops(child);
        return false;
    }
    return HandleDrag(AEvent);
}
