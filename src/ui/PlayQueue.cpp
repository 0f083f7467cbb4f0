#include "PlayQueue.h"

#include "ErrorBox.h"
#include "FormMain.h"
#include "LogQt.h"
#include "Panel.h"
#include "PlayListView.h"
#include "RecentFiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <utility>

namespace {

const QString kFilesKey = QStringLiteral("playlist/files");
const QString kCurrentKey = QStringLiteral("playlist/current");
const QString kRepeatKey = QStringLiteral("playlist/repeat");

// The open dialog's media patterns: what it shows as media is what a
// folder adds.
QStringList MediaPatterns()
{
    const QString filter = OpenDialogFilters().front();
    if (!filter.startsWith(QStringLiteral("Media files (")))
        return {};
    return filter.section(u'(', 1).chopped(1).split(u' ', Qt::SkipEmptyParts);
}

// The reason alone, as the list shows it under the name: the error's text
// names the file first.
QString ReasonOf(const QString& AMessage, const QString& AFileName)
{
    for (const QString& start : {QStringLiteral("Cannot open \"%1\": "), QStringLiteral("Cannot play \"%1\": ")}) {
        const QString prefix = start.arg(AFileName);
        if (AMessage.startsWith(prefix))
            return AMessage.mid(prefix.size());
    }
    return AMessage;
}

} // namespace

TPlayQueue::TPlayQueue(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm), FPanel(AForm.panelVideo), FList(this)
{
    WatchForDrops(&AForm);
    WatchForDrops(FPanel);
    for (QWidget* child : FPanel->findChildren<QWidget*>())
        WatchForDrops(child);

    // The picture's context menu: the list, and a folder to add to it. F8
    // is the key table's; the menu only names it.
    FViewAction = new QAction(QStringLiteral("Play list\tF8"), this);
    FViewAction->setObjectName(QStringLiteral("actionPlayListMenu"));
    FViewAction->setCheckable(true);
    connect(FViewAction, &QAction::triggered, this, [this] { ToggleView(); });
    FPanel->addAction(FViewAction);
    auto* folder = new QAction(QStringLiteral("Open folder\u2026"), this);
    folder->setObjectName(QStringLiteral("actionOpenFolder"));
    // Once the menu has closed: the dialog is modal.
    connect(folder, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, [this] { ChooseFolder(); }); });
    FPanel->addAction(folder);

    Restore();
    connect(&FList, &TPlayList::listChanged, this, [this] {
        Save();
        // The bus's CanGoNext and CanGoPrevious follow the list.
        FForm.NoteChange();
    });
}

void TPlayQueue::WatchForDrops(QWidget* AWidget)
{
    AWidget->setAcceptDrops(true);
    AWidget->installEventFilter(this);
}

void TPlayQueue::Save() const
{
    if (FRestoring)
        return;
    QSettings settings;
    settings.setValue(kFilesKey, FList.Paths());
    settings.setValue(kCurrentKey, FList.Current());
    settings.setValue(kRepeatKey, RepeatKey(FList.Repeat()));
}

void TPlayQueue::Restore()
{
    FRestoring = true;
    const QSettings settings;
    QStringList files = settings.value(kFilesKey).toStringList();
    files.removeAll(QString());
    FList.Replace(files);
    FList.SetCurrent(settings.value(kCurrentKey, -1).toInt());
    FList.SetRepeat(RepeatFromKey(settings.value(kRepeatKey).toString()));
    FRestoring = false;
    if (!files.isEmpty())
        qCDebug(lcUi).noquote() << "play list kept:" << files.size() << "files, at" << FList.Current();
}

void TPlayQueue::NewRun()
{
    ++FGeneration;
    FAdvance = false;
    FFailureShown = false;
}

void TPlayQueue::PlayFiles(const QStringList& AFileNames)
{
    NewRun();
    FList.Replace(AFileNames);
    OpenFrom(FList.Next(false), true, Direction::Forward);
}

void TPlayQueue::OpenFiles(const QStringList& AFileNames)
{
    NewRun();
    FList.Replace(AFileNames);
    OpenFrom(FList.Next(false), false, Direction::Forward);
}

void TPlayQueue::OpenAndPlay(const QString& AFileName)
{
    PlayFiles({AFileName});
}

void TPlayQueue::AddFolder(const QString& AFolder)
{
    const QStringList files = TPlayList::FolderMedia(AFolder, MediaPatterns());
    qCDebug(lcUi).noquote() << "folder" << AFolder << "adds" << files.size() << "files";
    if (files.isEmpty()) {
        FForm.ShowMessage(QStringLiteral("No media files in %1").arg(QDir::toNativeSeparators(ShortPath(AFolder))));
        return;
    }
    const int first = FList.Count();
    FList.Append(files);
    FForm.ShowMessage(files.size() == 1 ? QStringLiteral("1 file added to the play list")
                                        : QStringLiteral("%1 files added to the play list").arg(files.size()));
    if (!FForm.FileOpen()) {
        NewRun();
        OpenFrom(first, true, Direction::Forward);
    }
}

void TPlayQueue::ChooseFolder()
{
    // The open dialog belongs to this window: full screen would hide it.
    FForm.VantuPlayer1.SetFullScreen(false);
    QFileDialog dialog(&FForm, QStringLiteral("Open folder"));
    dialog.setObjectName(QStringLiteral("openFolderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    StartOpenDialog(dialog, QString());
    const int answer = dialog.exec();
    FForm.activateWindow();
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().front();
    // The folder chosen is where the open dialog starts next time.
    RememberOpenFolder(QDir(folder).filePath(QStringLiteral(".")));
    AddFolder(folder);
}

void TPlayQueue::PlayRow(int ARow)
{
    if (ARow < 0 || ARow >= FList.Count())
        return;
    NewRun();
    // Asked for by name: tried again, whatever failed before.
    FList.MarkOpened(ARow);
    OpenFrom(ARow, true, Direction::Forward);
}

QStringList TPlayQueue::Files() const
{
    QStringList files;
    const int current = FList.Current();
    for (int row = current + 1; row < FList.Count(); ++row)
        if (FList.Failure(row).isEmpty())
            files << FList.Path(row);
    return files;
}

bool TPlayQueue::PlayNext()
{
    const int next = FList.Next(false);
    if (next < 0)
        return false;
    NewRun();
    OpenFrom(next, true, Direction::Forward);
    return true;
}

bool TPlayQueue::PlayPrevious()
{
    const int previous = FList.Previous();
    if (previous < 0)
        return false;
    NewRun();
    OpenFrom(previous, true, Direction::Back);
    return true;
}

void TPlayQueue::MarkNextDue()
{
    if (FList.Next(true) >= 0)
        FAdvance = true;
}

void TPlayQueue::PlayNextDue()
{
    if (!std::exchange(FAdvance, false))
        return;
    QTimer::singleShot(0, this, [this, generation = FGeneration] {
        if (generation != FGeneration)
            return;
        const int next = FList.Next(true);
        if (next < 0)
            return;
        if (next == FList.Current() && FForm.FileOpen() &&
            QString::fromStdU16String(FForm.VantuPlayer1.FileName()) == FList.Path(next)) {
            // The same file again: it is still open, back at its start.
            qCDebug(lcUi).noquote() << "again:" << FList.Path(next);
            FForm.Guarded([this] { FForm.buttonPlayClick(&FForm); });
            return;
        }
        OpenFrom(next, true, Direction::Forward);
    });
}

void TPlayQueue::MarkPlayingFailed(const QString& AMessage)
{
    const int current = FList.Current();
    if (current < 0 || QString::fromStdU16String(FForm.VantuPlayer1.FileName()) != FList.Path(current))
        return;
    FList.MarkFailed(current, ReasonOf(AMessage, FList.Path(current)));
    // Its box is shown: the run's first failure.
    FFailureShown = true;
}

void TPlayQueue::SetRepeat(TRepeat ARepeat)
{
    FList.SetRepeat(ARepeat);
    FForm.ShowMessage(RepeatText(ARepeat));
}

void TPlayQueue::ToggleView()
{
    if (!FView) {
        FView = new TPlayListView(FForm, *this);
        connect(FView, &TPlayListView::shownChanged, FViewAction, &QAction::setChecked);
    }
    if (FView->isVisible()) {
        FView->hide();
    } else {
        FView->show();
        FView->raise();
    }
    FViewAction->setChecked(FView->isVisible());
}

void TPlayQueue::OpenFrom(int ARow, bool APlay, Direction ADirection)
{
    // An error box waits for its answer in an event loop of its own: what
    // the user asks meanwhile replaces this.
    const int generation = FGeneration;
    for (int tries = 0; ARow >= 0 && tries < FList.Count() && generation == FGeneration; ++tries) {
        qCDebug(lcUi).noquote() << "next to play:" << FList.Path(ARow) << "entry" << ARow + 1 << "of"
                                << FList.Count();
        if (TryOpen(ARow, APlay) || generation != FGeneration)
            return;
        ARow = ADirection == Direction::Forward ? FList.Next(false) : FList.Previous();
    }
}

bool TPlayQueue::TryOpen(int ARow, bool APlay)
{
    const QString path = FList.Path(ARow);
    std::exception_ptr failure;
    try {
        FForm.OpenChosenFile(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = ErrorMessage(failure);
        // The list stands on the entry that failed: what follows it is next.
        FList.SetCurrent(ARow);
        FList.MarkFailed(ARow, ReasonOf(message, path));
        if (!std::exchange(FFailureShown, true)) {
            FForm.Guarded([&failure] { std::rethrow_exception(failure); });
        } else {
            qCDebug(lcUi).noquote() << "passed over:" << message;
            FForm.ShowMessage(QStringLiteral("Passed over %1: %2")
                                  .arg(QFileInfo(path).fileName(), ReasonOf(message, path)));
            FForm.NoteChange();
        }
        return false;
    }
    FList.MarkOpened(ARow);
    FList.SetCurrent(ARow);
    if (APlay)
        FForm.Guarded([this] { FForm.buttonPlayClick(&FForm); });
    else
        FForm.NoteChange();
    return true;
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
