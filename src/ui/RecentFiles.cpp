#include "RecentFiles.h"

#include "FormMain.h"
#include "Panel.h"
#include "PlayableFiles.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <string>
#include <utility>

namespace {

const QString kLastFolderKey = QStringLiteral("open/lastFolder");
const QString kRecentFilesKey = QStringLiteral("open/recentFiles");
// The open dialog's own notes: the file it showed selected when it opened,
// and whether the user has since selected several files in its lists.
constexpr const char* kPreselected = "tovaroPreselected";
constexpr const char* kSelectedTogether = "tovaroSelectedTogether";

// Notes on the dialog when a list of its files is given several: a press
// with Ctrl or Shift, a drag over rows, Shift or Ctrl with a key.
class TSelectionWatch : public QObject {
public:
    explicit TSelectionWatch(QFileDialog& ADialog) : QObject(&ADialog), FDialog(ADialog) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        bool together = false;
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
            together = static_cast<QMouseEvent*>(AEvent)->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case QEvent::MouseMove:
            together = static_cast<QMouseEvent*>(AEvent)->buttons() & Qt::LeftButton;
            break;
        case QEvent::KeyPress:
            together = static_cast<QKeyEvent*>(AEvent)->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
            break;
        default:
            break;
        }
        if (together)
            FDialog.setProperty(kSelectedTogether, true);
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QFileDialog& FDialog;
};

} // namespace

void NameTheApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("tovaro"));
    QCoreApplication::setApplicationName(QStringLiteral("tovaro"));
}

QString ShortPath(const QString& APath)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/") && APath.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + APath.mid(home.size());
    return APath;
}

QStringList OpenDialogFilters()
{
    QStringList patterns;
    for (const std::string& extension : PlayableExtensions()) {
        const QString lower = QString::fromStdString(extension);
        patterns << QStringLiteral("*.") + lower;
        // Names are told apart by case here: VIDEO.MP4 as well.
        if (lower.toUpper() != lower)
            patterns << QStringLiteral("*.") + lower.toUpper();
    }
    QStringList filters;
    if (!patterns.isEmpty())
        filters << QStringLiteral("Media files (%1)").arg(patterns.join(u' '));
    filters << QStringLiteral("All files (*)");
    return filters;
}

QFileDialog* MakeOpenDialog(QWidget* AOwner)
{
    auto* dialog = new QFileDialog(AOwner);
    dialog->setObjectName(QStringLiteral("openDialogVideo"));
    // Qt's own dialog: the same everywhere, X servers without a desktop
    // included. A typed name of a missing file comes back as chosen.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Several files chosen together become the play list; a typed name of
    // one file still comes back as it was typed.
    auto* watch = new TSelectionWatch(*dialog);
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->installEventFilter(watch);
        view->viewport()->installEventFilter(watch);
    }
    // Media files first; the long list of patterns stays out of sight.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = OpenDialogFilters();
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.front());
    return dialog;
}

QStringList ChosenFiles(const QFileDialog& ADialog)
{
    QStringList files = ADialog.selectedFiles();
    if (files.size() < 2 || ADialog.property(kSelectedTogether).toBool())
        return files;
    // Not selected together: the file selected as the dialog opened stays
    // selected beside a name set without the name field's focus.
    const QString preselected = ADialog.property(kPreselected).toString();
    if (files.removeAll(preselected) == 0 || files.isEmpty())
        return ADialog.selectedFiles();
    return files;
}

void StartOpenDialog(QFileDialog& ADialog, const QString& ALastChosen)
{
    ADialog.setProperty(kSelectedTogether, false);
    ADialog.setProperty(kPreselected, ALastChosen.isEmpty() ? QString() : QFileInfo(ALastChosen).absoluteFilePath());
    if (!ALastChosen.isEmpty()) {
        ADialog.selectFile(ALastChosen);
        return;
    }
    const QString folder = QSettings().value(kLastFolderKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        ADialog.setDirectory(folder);
}

void RememberOpenFolder(const QString& AChosen)
{
    QSettings().setValue(kLastFolderKey, QFileInfo(AChosen).absolutePath());
}

TRecentFiles::TRecentFiles(TMainForm& AForm)
    : QObject(&AForm), FForm(AForm)
{
    AForm.menuRecent = new QMenu(QStringLiteral("Recent files"), &AForm);
    AForm.menuRecent->setObjectName(QStringLiteral("menuRecent"));
    AForm.panelVideo->addAction(AForm.menuRecent->menuAction());
    connect(AForm.menuRecent, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    FillRecentMenu();
}

void TRecentFiles::RememberOpened(const QString& AFileName)
{
    const QString path = QFileInfo(AFileName).absoluteFilePath();
    QSettings settings;
    // Read again: another Tovaro may have opened files meanwhile.
    FRecent = settings.value(kRecentFilesKey).toStringList();
    FRecent.removeAll(path);
    FRecent.prepend(path);
    while (FRecent.size() > kRecentFiles)
        FRecent.removeLast();
    settings.setValue(kRecentFilesKey, FRecent);
    settings.setValue(kLastFolderKey, QFileInfo(path).absolutePath());
    FillRecentMenu();
}

void TRecentFiles::FillRecentMenu()
{
    QMenu* menu = FForm.menuRecent;
    FRecent = QSettings().value(kRecentFilesKey).toStringList();
    FRecent.removeAll(QString());
    FRecent.removeDuplicates();
    while (FRecent.size() > kRecentFiles)
        FRecent.removeLast();
    menu->clear();
    for (const QString& path : std::as_const(FRecent)) {
        QAction* item = menu->addAction(QString(ShortPath(path)).replace(u'&', QStringLiteral("&&")));
        item->setData(path);
        item->setToolTip(path);
        item->setEnabled(QFileInfo(path).isFile());
        // Opened after the menu has let go of its items: opening fills the
        // menu again.
        connect(item, &QAction::triggered, this,
                [this, path] { QTimer::singleShot(0, this, [this, path] { FForm.OpenAndPlay(path); }); });
    }
    menu->menuAction()->setEnabled(!FRecent.isEmpty());
}
