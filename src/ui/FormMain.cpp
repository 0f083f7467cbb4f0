#include "FormMain.h"

#include "Button.h"
#include "ErrorBox.h"
#include "Log.h"
#include "LogQt.h"
#include "Panel.h"
#include "PlayableFiles.h"
#include "TextToFloat.h"
#include "Trace.h"
#include "TrackBar.h"
#include "WindowQt.h"
#include "ui_FormMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {

// Restores a flag however the guarded steps end.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

std::string StoredString(const QObject* form, const char* name)
{
    return form->property(name).toString().toStdString();
}

// The stored label sizes were measured in the original narrow system font;
// where the font at hand is wider, the caption is narrowed to fit instead of
// being cut off.
void FitCaption(QLabel* label)
{
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed <= label->width() || needed == 0)
        return;
    QFont font = label->font();
    font.setStretch(std::max(50, 100 * label->width() / needed));
    label->setFont(font);
}

// A path as a user reads it: the home folder as ~.
QString ShortPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// The settings: the folder the open dialog starts in, the recent files.
const QString kLastFolderKey = QStringLiteral("open/lastFolder");
const QString kRecentFilesKey = QStringLiteral("open/recentFiles");

bool NameTaken(const QString& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), error);
    return std::filesystem::exists(status);
}

} // namespace

void NameTheApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("tovaro"));
    QCoreApplication::setApplicationName(QStringLiteral("tovaro"));
}

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent)
{
    Ui::TMainForm ui;
    ui.setupUi(this);
    labelVolume = ui.labelVolume;
    labelBalance = ui.labelBalance;
    panelVideo = ui.panelVideo;
    trackBarProgress = ui.trackBarProgress;
    buttonPlay = ui.buttonPlay;
    buttonPause = ui.buttonPause;
    buttonPrev = ui.buttonPrev;
    buttonNext = ui.buttonNext;
    buttonOpen = ui.buttonOpen;
    buttonFast = ui.buttonFast;
    buttonSlow = ui.buttonSlow;
    trackBarVolume = ui.trackBarVolume;
    buttonStop = ui.buttonStop;
    trackBarBalance = ui.trackBarBalance;
    eFasterSpeed = ui.eFasterSpeed;
    eSlowSpeed = ui.eSlowSpeed;
    Button2 = ui.Button2;
    move(315, 132);
    // A button that answers Enter by itself would leave the window no say
    // in which button Enter runs; keyPressEvent decides for all of them.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    FitCaption(labelVolume);
    FitCaption(labelBalance);

    // Labels and the panel are controls: a press on them is theirs, not a
    // press on the window's free client area.
    for (QWidget* w : {static_cast<QWidget*>(labelVolume), static_cast<QWidget*>(labelBalance),
                       static_cast<QWidget*>(panelVideo)})
        w->setAttribute(Qt::WA_NoMousePropagation);

    // Anchors: every control keeps its distance to the left and bottom
    // edges; the panel and the progress slider stretch.
    FDesignSize = size();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        FAnchored.push_back({w, w->geometry(), w == panelVideo || w == trackBarProgress, w == panelVideo});

    // The player's stored properties.
    VantuPlayer1.setStrVideoLoaded(StoredString(this, "VantuPlayer1.strVideoLoaded"));
    VantuPlayer1.setStrVideoNotLoaded(StoredString(this, "VantuPlayer1.strVideoNotLoaded"));
    VantuPlayer1.setVolume(property("VantuPlayer1.Volume").toInt());
    VantuPlayer1.setBalance(property("VantuPlayer1.Balance").toInt());

    timerRefresh = new QTimer(this);
    timerRefresh->setObjectName(QStringLiteral("timerRefresh"));
    timerRefresh->setInterval(1000);
    connect(timerRefresh, &QTimer::timeout, this, [this] { Guarded([this] { timerRefreshTimer(timerRefresh); }); });
    timerRefresh->start();

    // Hovering over the progress slider tells the time at that point.
    trackBarProgress->hoverText = [this](int position) {
        std::string text;
        if (VantuPlayer1.FileName().empty() || FAILED(VantuPlayer1.DescribeTime(std::int64_t{position} * 100, text)))
            return QString();
        return QString::fromStdString(text);
    };

    timerWhereAmI = new QTimer(this);
    timerWhereAmI->setObjectName(QStringLiteral("timerWhereAmI"));
    timerWhereAmI->setInterval(100);
    connect(timerWhereAmI, &QTimer::timeout, this, [this] { Guarded([this] { RefreshWhereAmI(); }); });

    auto bindClick = [this](QPushButton* button, void (TMainForm::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            Guarded([this, button, handler] { (this->*handler)(button); });
        });
    };
    bindClick(buttonOpen, &TMainForm::buttonOpenClick);
    bindClick(buttonPlay, &TMainForm::buttonPlayClick);
    bindClick(buttonPause, &TMainForm::buttonPauseClick);
    bindClick(buttonStop, &TMainForm::buttonStopClick);
    bindClick(buttonNext, &TMainForm::buttonNextClick);
    bindClick(buttonPrev, &TMainForm::buttonPrevClick);
    bindClick(buttonFast, &TMainForm::buttonFastClick);
    bindClick(buttonSlow, &TMainForm::buttonSlowClick);
    bindClick(Button2, &TMainForm::Button2Click);

    auto bindChange = [this](TTrackBar* bar, void (TMainForm::*handler)(QObject*)) {
        connect(bar, &TTrackBar::change, this, [this, bar, handler] {
            Guarded([this, bar, handler] { (this->*handler)(bar); });
        });
    };
    bindChange(trackBarProgress, &TMainForm::trackBarProgressChange);
    bindChange(trackBarVolume, &TMainForm::trackBarVolumeChange);
    bindChange(trackBarBalance, &TMainForm::trackBarBalanceChange);

    // The capture command. As a shortcut a plain S still types in the
    // factor edits, which claim printable keys for themselves; it works in
    // full screen too (see the keys below).
    actionSaveFrame = new QAction(QStringLiteral("Save frame"), this);
    actionSaveFrame->setObjectName(QStringLiteral("actionSaveFrame"));
    actionSaveFrame->setShortcuts({QKeySequence(Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_S)});
    actionSaveFrame->setShortcutContext(Qt::ApplicationShortcut);
    connect(actionSaveFrame, &QAction::triggered, this,
            [this] { Guarded([this] { buttonCaptureClick(actionSaveFrame); }); });
    addAction(actionSaveFrame);
    panelVideo->addAction(actionSaveFrame);
    panelVideo->setContextMenuPolicy(Qt::ActionsContextMenu);
    CreateTrackMenus();

    // Files opened before, in the panel's context menu. A file that is no
    // longer there is shown disabled: the drive it is on may come back.
    menuRecent = new QMenu(QStringLiteral("Recent files"), this);
    menuRecent->setObjectName(QStringLiteral("menuRecent"));
    panelVideo->addAction(menuRecent->menuAction());
    connect(menuRecent, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    FillRecentMenu();

    // Files dropped on the window, the panel or the picture open and play.
    // The picture is made by the media layer inside the panel (and leaves
    // it for full screen): each child the panel gets is watched as well.
    setAcceptDrops(true);
    panelVideo->setAcceptDrops(true);
    panelVideo->installEventFilter(this);
    for (QWidget* child : panelVideo->findChildren<QWidget*>()) {
        child->setAcceptDrops(true);
        child->installEventFilter(this);
    }
    // The window's keys. They are application shortcuts of this window, so
    // that they also work while the full-screen video window has the
    // keyboard; a modal box or dialog over the window blocks them. Keys are
    // matched before the focused control sees them, so a focused button no
    // longer takes Space or the arrows; a focused factor edit claims the
    // keys it types and edits with (printable keys, Backspace, Left, Right,
    // Home, End...), and a focused slider the keys that move it along its
    // axis (TTrackBar).
    using Keys = QList<QKeySequence>;
    AddKey("actionPlayPause", Keys{Qt::Key_Space}, false, [this] { KeyPlayPause(); });
    AddKey("actionStepNext", Keys{Qt::Key_Period}, true, [this] { KeyStep(true); });
    AddKey("actionStepPrev", Keys{Qt::Key_Comma}, true, [this] { KeyStep(false); });
    AddKey("actionForward", Keys{Qt::Key_Right}, true, [this] { KeySeek(5000); });
    AddKey("actionBack", Keys{Qt::Key_Left}, true, [this] { KeySeek(-5000); });
    AddKey("actionForwardShort", Keys{Qt::SHIFT | Qt::Key_Right}, true, [this] { KeySeek(1000); });
    AddKey("actionBackShort", Keys{Qt::SHIFT | Qt::Key_Left}, true, [this] { KeySeek(-1000); });
    AddKey("actionVolumeUp", Keys{Qt::Key_Up}, true, [this] { KeyVolume(1); });
    AddKey("actionVolumeDown", Keys{Qt::Key_Down}, true, [this] { KeyVolume(-1); });
    AddKey("actionMute", Keys{Qt::Key_M}, false, [this] { KeyMute(); });
    AddKey("actionSlower", Keys{Qt::Key_BracketLeft}, true, [this] { KeySpeed(false); });
    AddKey("actionFaster", Keys{Qt::Key_BracketRight}, true, [this] { KeySpeed(true); });
    AddKey("actionNormalSpeed", Keys{Qt::Key_Backspace}, false, [this] { KeyNormalSpeed(); });
    AddKey("actionFullScreen", Keys{Qt::Key_F}, false, [this] { KeyFullScreen(); });
    AddKey("actionOpen", Keys{Qt::CTRL | Qt::Key_O}, false, [this] { KeyOpen(); });
    AddKey("actionQuit", Keys{Qt::Key_Q, Qt::CTRL | Qt::Key_Q}, false, [this] { KeyQuit(); });
    AddKey("actionKeys", Keys{Qt::Key_F1}, false, [this] { KeyShowKeys(); });

    Guarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm() = default;

template <class Handler>
QAction* TMainForm::AddKey(const char* name, const QList<QKeySequence>& keys, bool autoRepeat, Handler handler)
{
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setAutoRepeat(autoRepeat);
    connect(action, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    addAction(action);
    return action;
}

const std::vector<TMainForm::TKeyHelp>& TMainForm::KeyHelp()
{
    static const std::vector<TKeyHelp> keys{
        {QStringLiteral("Space"), QStringLiteral("Play / pause")},
        {QStringLiteral(". (period)"), QStringLiteral("One frame forward (Step Next)")},
        {QStringLiteral(", (comma)"), QStringLiteral("One frame back (Step Prev)")},
        {QStringLiteral("Right / Left"), QStringLiteral("5 seconds forward / back")},
        {QStringLiteral("Shift+Right / Shift+Left"), QStringLiteral("1 second forward / back")},
        {QStringLiteral("Up / Down"), QStringLiteral("Volume up / down")},
        {QStringLiteral("M"), QStringLiteral("Mute / sound on")},
        {QStringLiteral("] / ["), QStringLiteral("Faster / slower by the typed factors")},
        {QStringLiteral("Backspace"), QStringLiteral("Normal speed (1\u00d7)")},
        {QStringLiteral("F, double-click on the video"), QStringLiteral("Full screen on / off")},
        {QStringLiteral("Esc"), QStringLiteral("Leave full screen")},
        {QStringLiteral("S, Ctrl+S"), QStringLiteral("Save the frame as a picture")},
        {QStringLiteral("Ctrl+O"), QStringLiteral("Open a file")},
        {QStringLiteral("Enter"), QStringLiteral("Run the focused button, else open a file")},
        {QStringLiteral("Q, Ctrl+Q"), QStringLiteral("Quit")},
        {QStringLiteral("F1"), QStringLiteral("This list of keys")},
    };
    return keys;
}

void TMainForm::ShowRaisedError(const std::exception_ptr& error)
{
    const QString message = ErrorMessage(error);
    qCDebug(lcUi).noquote() << "error box:" << message;
    ShowErrorBox(this, message);
    activateWindow();
}

// ---- window events ----

bool TMainForm::event(QEvent* e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        auto* message = static_cast<WindowMessageEvent*>(e);
        if (message->message == WM_GRAPHNOTIFY) {
            Guarded([this] { WMGraphNotify(); });
            // After the box of a failure has been answered, not under it.
            if (std::exchange(FAdvanceQueue, false) && !FQueue.isEmpty())
                QTimer::singleShot(0, this, [this, generation = FQueueGeneration] {
                    if (generation == FQueueGeneration)
                        PlayNextQueued();
                });
            return true;
        }
    }
    return QWidget::event(e);
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    ApplyAnchors();
    Guarded([this] { FormResize(this); });
}

void TMainForm::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    NoteMousePress(e->globalPosition().toPoint());
    Guarded([&] { FormMouseDown(this, e->button(), e->modifiers(), at.x(), at.y()); });
    e->accept();
}

// Enter runs the focused button, and only that one; where no button has the
// focus (the factor edits, the sliders) it clicks the default button, OPEN.
// The buttons do not take Enter themselves (see the constructor), so every
// Enter arrives here exactly once. Esc here (the video window takes its own)
// leaves full screen.
void TMainForm::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        (focused ? focused : buttonOpen)->click();
        return;
    }
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && VantuPlayer1.FullScreen()) {
        VantuPlayer1.SetFullScreen(false);
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- dropped files ----

QStringList TMainForm::DroppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo file(url.toLocalFile());
        if (url.toLocalFile().isEmpty() || file.isDir())
            continue;
        files << file.absoluteFilePath();
    }
    return files;
}

bool TMainForm::HandleDrag(QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // QDragEnterEvent and QDragMoveEvent are drop events too.
    auto* drop = static_cast<QDropEvent*>(e);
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

void TMainForm::dragEnterEvent(QDragEnterEvent* e)
{
    HandleDrag(e);
}

void TMainForm::dragMoveEvent(QDragMoveEvent* e)
{
    HandleDrag(e);
}

void TMainForm::dropEvent(QDropEvent* e)
{
    HandleDrag(e);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == panelVideo && e->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) {
            child->setAcceptDrops(true);
            child->installEventFilter(this);
        }
        return false;
    }
    if (HandleDrag(e))
        return true;
    return QWidget::eventFilter(watched, e);
}

void TMainForm::ApplyAnchors()
{
    const int dx = width() - FDesignSize.width();
    const int dy = height() - FDesignSize.height();
    for (const AnchoredControl& a : FAnchored) {
        QRect r = a.design;
        if (a.stretchHeight)
            r.setHeight(a.design.height() + dy);
        else
            r.moveTop(a.design.top() + dy);
        if (a.stretchWidth)
            r.setWidth(a.design.width() + dx);
        a.control->setGeometry(r);
    }
}

RECT TMainForm::PanelClientRect() const
{
    return RECT{0, 0, panelVideo->width(), panelVideo->height()};
}

void TMainForm::SetProgressQuietly(int position)
{
    FlagScope updating(FUpdating);
    trackBarProgress->setPosition(position);
}

// ---- start-up and opening ----

void TMainForm::FormCreate(QObject*)
{
    VantuPlayer1.SetOwnerWindow(HandleOf(panelVideo));
    // The sliders show what is heard: the player's own values.
    trackBarVolume->setPosition(VantuPlayer1.Volume() / 100);
    trackBarBalance->setPosition(VantuPlayer1.Balance());
}

void TMainForm::FormResize(QObject*)
{
    VantuPlayer1.SetVideoRect(PanelClientRect());
}

void TMainForm::FormMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    ReleaseCapture();
    SendMessage(HandleOf(this), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void TMainForm::buttonOpenClick(QObject*)
{
    if (!openDialogVideo) {
        openDialogVideo = new QFileDialog(this);
        openDialogVideo->setObjectName(QStringLiteral("openDialogVideo"));
        // Qt's own dialog: the same everywhere, X servers without a desktop
        // included. A typed name of a missing file comes back as chosen.
        openDialogVideo->setOption(QFileDialog::DontUseNativeDialog);
        openDialogVideo->setFileMode(QFileDialog::AnyFile);
        openDialogVideo->setAcceptMode(QFileDialog::AcceptOpen);
        // Media files first; the long list of patterns stays out of sight.
        openDialogVideo->setOption(QFileDialog::HideNameFilterDetails);
        const QStringList filters = OpenDialogFilters();
        openDialogVideo->setNameFilters(filters);
        openDialogVideo->selectNameFilter(filters.front());
    }
    if (!FLastChosenFile.isEmpty()) {
        openDialogVideo->selectFile(FLastChosenFile);
    } else {
        // The folder used last, in this run or an earlier one.
        const QString folder = QSettings().value(kLastFolderKey).toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            openDialogVideo->setDirectory(folder);
    }
    const int answer = openDialogVideo->exec();
    // The completion list of the dialog's name field can outlive the dialog
    // and would swallow the next click on the window.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // The keyboard comes back to the window even where no window manager
    // hands it back when the dialog closes.
    activateWindow();
    if (answer != QDialog::Accepted)
        return;
    const QStringList chosen = openDialogVideo->selectedFiles();
    if (chosen.isEmpty())
        return;
    QSettings().setValue(kLastFolderKey, QFileInfo(chosen.front()).absolutePath());
    // A file chosen by hand replaces those waiting to play.
    FQueue.clear();
    ++FQueueGeneration;
    OpenChosenFile(chosen.front());
}

QStringList TMainForm::OpenDialogFilters()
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

void TMainForm::RememberOpened(const QString& fileName)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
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

void TMainForm::FillRecentMenu()
{
    FRecent = QSettings().value(kRecentFilesKey).toStringList();
    FRecent.removeAll(QString());
    FRecent.removeDuplicates();
    while (FRecent.size() > kRecentFiles)
        FRecent.removeLast();
    menuRecent->clear();
    for (const QString& path : std::as_const(FRecent)) {
        QAction* item = menuRecent->addAction(QString(ShortPath(path)).replace(u'&', QStringLiteral("&&")));
        item->setData(path);
        item->setToolTip(path);
        item->setEnabled(QFileInfo(path).isFile());
        // Opened after the menu has let go of its items: opening fills the
        // menu again.
        connect(item, &QAction::triggered, this,
                [this, path] { QTimer::singleShot(0, this, [this, path] { OpenAndPlay(path); }); });
    }
    menuRecent->menuAction()->setEnabled(!FRecent.isEmpty());
}

void TMainForm::OpenChosenFile(const QString& fileName)
{
    FLastChosenFile = fileName;
    FHaltedByFailure = false;
    qCDebug(lcUi).noquote() << "open" << fileName;
    const TResult r = VantuPlayer1.OpenFile(fileName.toStdU16String());
    if (FAILED(r)) {
        // The previous file is closed all the same: nothing may still
        // claim to be open.
        setWindowTitle(QStringLiteral("Tovaro"));
        SetProgressQuietly(0);
        RebuildTrackMenus();
        panelVideo->showStatus({}, 0);
        const QString reason = QString::fromStdString(r.Reason.empty() ? ResultReason(r) : r.Reason);
        throw std::runtime_error(
            QStringLiteral("Cannot open \"%1\": %2").arg(fileName, reason).toStdString());
    }
    setWindowTitle(QStringLiteral("Tovaro: ") + fileName);
    Trace("opened " + fileName.toStdString());
    RememberOpened(fileName);
    {
        // A new file starts at its beginning, whatever the slider showed for
        // the previous one.
        FlagScope updating(FUpdating);
        trackBarProgress->setPosition(0);
        trackBarProgress->setMax(static_cast<std::int32_t>(VantuPlayer1.Duration() / 100));
    }
    VantuPlayer1.SetNotifyWindow(HandleOf(this), WM_GRAPHNOTIFY);
    VantuPlayer1.SetVideoRect(PanelClientRect());
    // The new graph plays at what the sliders show (silent while muted).
    ApplyVolume();
    VantuPlayer1.setBalance(trackBarBalance->position());
    VantuPlayer1.SetOwnerWindow(HandleOf(panelVideo));
    RebuildTrackMenus();
    ShowWhereAmI();
    if (FMuted) {
        ++FMessageSerial;
        ShowOverlayMessage(MutedText(), 0);
    }
}

void TMainForm::OpenAndPlay(const QString& fileName)
{
    FQueue.clear();
    ++FQueueGeneration;
    TryOpenAndPlay(fileName);
}

bool TMainForm::TryOpenAndPlay(const QString& fileName)
{
    bool opened = false;
    Guarded([&] {
        OpenChosenFile(fileName);
        opened = true;
        buttonPlayClick(this);
    });
    return opened;
}

void TMainForm::PlayFiles(const QStringList& fileNames)
{
    FQueue = fileNames;
    ++FQueueGeneration;
    FAdvanceQueue = false;
    PlayNextQueued();
}

void TMainForm::PlayNextQueued()
{
    // An error box waits for its answer in an event loop of its own: files
    // dropped meanwhile replace these.
    const int generation = FQueueGeneration;
    while (!FQueue.isEmpty() && generation == FQueueGeneration) {
        const QString next = FQueue.takeFirst();
        qCDebug(lcUi).noquote() << "next to play:" << next << "then" << FQueue.size() << "more";
        if (TryOpenAndPlay(next))
            return;
    }
}

// ---- playback controls ----

void TMainForm::buttonPlayClick(QObject*)
{
    FHaltedByFailure = false;
    VantuPlayer1.Play();
    ShowWhereAmI();
}

void TMainForm::buttonPauseClick(QObject*)
{
    VantuPlayer1.Pause();
    ShowWhereAmI();
}

void TMainForm::buttonStopClick(QObject*)
{
    FHaltedByFailure = false;
    VantuPlayer1.Stop();
    ShowWhereAmI();
}

void TMainForm::buttonNextClick(QObject*)
{
    FHaltedByFailure = false;
    AwaitMove("step-done");
    MoveAsked(VantuPlayer1.StepForward(1));
    ShowWhereAmI();
}

void TMainForm::buttonPrevClick(QObject*)
{
    FHaltedByFailure = false;
    AwaitMove("step-done");
    MoveAsked(VantuPlayer1.StepBackward(1));
    ShowWhereAmI();
}

void TMainForm::AwaitMove(const char* what)
{
    if (!TraceOn())
        return;
    TraceAwaitMove([this, what] {
        std::int64_t at = 0;
        VantuPlayer1.GetPosition(at);
        Trace(std::string(what) + ' ' + std::to_string(at));
    });
}

void TMainForm::MoveAsked(HRESULT result)
{
    if (!TraceOn() || SUCCEEDED(result))
        return;
    TraceMoveDropped();
    Trace("error move-failed");
}

void TMainForm::buttonFastClick(QObject*)
{
    ShowRateResult(VantuPlayer1.Faster(false, NarrowToDouble(StrToFloat(eFasterSpeed->text()))));
}

void TMainForm::buttonSlowClick(QObject*)
{
    ShowRateResult(VantuPlayer1.Slower(false, NarrowToDouble(StrToFloat(eSlowSpeed->text()))));
}

void TMainForm::ShowRateResult(const TResult& result)
{
    // Without a file the buttons do nothing visible.
    if (VantuPlayer1.FileName().empty())
        return;
    double rate = 1.0;
    if (SUCCEEDED(result) && SUCCEEDED(VantuPlayer1.GetRate(rate))) {
        ShowMessage(QStringLiteral("Speed %1\u00d7").arg(rate, 0, 'g', 4));
        return;
    }
    ShowMessage(result.Reason.empty() ? QStringLiteral("The speed cannot be changed.")
                                      : QString::fromStdString(result.Reason));
}

void TMainForm::ShowMessage(const QString& text)
{
    constexpr int kShownMs = 2000;
    qCDebug(lcUi).noquote() << "message:" << text;
    ShowOverlayMessage(text, kShownMs);
    // While the sound is off the window says so for as long as it lasts: a
    // message of its own stays until another replaces it, and after one
    // that fades it comes back.
    const int serial = ++FMessageSerial;
    if (FMuted && text != MutedText())
        QTimer::singleShot(kShownMs, this, [this, serial] {
            if (FMuted && serial == FMessageSerial)
                ShowOverlayMessage(MutedText(), 0);
        });
}

void TMainForm::ShowOverlayMessage(const QString& text, int ms)
{
    if (FAILED(VantuPlayer1.ShowMessage(text.toStdString(), ms)))
        panelVideo->showMessage(text, ms);
}

QString TMainForm::MutedText()
{
    return QStringLiteral("Muted");
}

void TMainForm::trackBarVolumeChange(QObject*)
{
    // Moving the slider ends mute: what it shows is heard.
    FMuted = false;
    ApplyVolume();
    if (!VantuPlayer1.FileName().empty())
        ShowMessage(VolumeText());
}

void TMainForm::ShowWhereAmI()
{
    FWhereAmIShown.start();
    FWasPlaying = VantuPlayer1.Playing();
    RefreshWhereAmI();
    timerWhereAmI->start();
}

void TMainForm::RefreshWhereAmI()
{
    constexpr qint64 kBriefMs = 1500;
    std::string where;
    if (VantuPlayer1.FileName().empty() || FAILED(VantuPlayer1.DescribePosition(where))) {
        panelVideo->showStatus({}, 0);
        timerWhereAmI->stop();
        return;
    }
    // Playback that started or stopped by itself (the end, a failure) is a
    // change too.
    if (VantuPlayer1.Playing() != FWasPlaying) {
        FWasPlaying = VantuPlayer1.Playing();
        FWhereAmIShown.start();
    }
    const bool shown = !VantuPlayer1.Playing() || FWhereAmIShown.elapsed() < kBriefMs;
    if (SUCCEEDED(VantuPlayer1.ShowStatus(shown ? where : std::string(), 0))) {
        panelVideo->showStatus({}, 0);
        return;
    }
    // No picture to draw over: the panel says what plays, and where.
    std::string title;
    VantuPlayer1.GetTitle(title);
    const QString head = title.empty() ? QFileInfo(QString::fromStdU16String(VantuPlayer1.FileName())).fileName()
                                       : QString::fromStdString(title);
    panelVideo->showStatus(head + QLatin1Char('\n') + QString::fromStdString(where), 0);
}

void TMainForm::ApplyVolume()
{
    constexpr std::int32_t kSilence = -10000;
    VantuPlayer1.setVolume(FMuted ? kSilence : trackBarVolume->position() * 100);
}

// The slider's place along its track: its minimum is 0 %, its maximum 100 %.
QString TMainForm::VolumeText() const
{
    const int span = std::max(1, trackBarVolume->maximum() - trackBarVolume->minimum());
    const int percent = (trackBarVolume->position() - trackBarVolume->minimum()) * 100 / span;
    return QStringLiteral("Volume %1 %").arg(percent);
}

void TMainForm::trackBarBalanceChange(QObject*)
{
    VantuPlayer1.setBalance(trackBarBalance->position());
}

void TMainForm::Button2Click(QObject*)
{
    VantuPlayer1.SetFullScreen(true);
}

// ---- keys ----

bool TMainForm::FileOpen() const
{
    return !VantuPlayer1.FileName().empty();
}

void TMainForm::KeyPlayPause()
{
    if (!FileOpen())
        return;
    if (VantuPlayer1.Playing()) {
        buttonPauseClick(this);
        ShowMessage(QStringLiteral("Pause"));
    } else {
        buttonPlayClick(this);
        if (VantuPlayer1.Playing())
            ShowMessage(QStringLiteral("Play"));
    }
}

void TMainForm::KeyStep(bool forward)
{
    if (!FileOpen())
        return;
    if (forward)
        buttonNextClick(this);
    else
        buttonPrevClick(this);
}

void TMainForm::KeySeek(std::int64_t milliseconds)
{
    if (!FileOpen())
        return;
    FHaltedByFailure = false;
    AwaitMove("seek-done");
    std::int64_t before = 0;
    const bool known = TraceOn() && VantuPlayer1.GetPosition(before) == S_OK;
    const TResult r = VantuPlayer1.SkipBy(milliseconds);
    MoveAsked(r);
    // Already at that edge: nothing moves, and the picture on screen is
    // where the key went.
    std::int64_t after = 0;
    if (r == S_FALSE && known && VantuPlayer1.GetPosition(after) == S_OK && after == before)
        TraceMoveShown();
    if (FAILED(r)) {
        // A file that cannot be positioned says so, briefly: no error box
        // for a key.
        ShowMessage(r.Reason.empty() ? QStringLiteral("This file cannot be positioned.")
                                     : QString::fromStdString(r.Reason));
        return;
    }
    // The slider shows where playback goes at once, without seeking again.
    std::int64_t pos = 0;
    if (!FUpdating && SUCCEEDED(VantuPlayer1.GetPosition(pos)))
        SetProgressQuietly(static_cast<std::int32_t>(pos / 100));
    ShowWhereAmI();
}

// One step is the slider's tick interval (5 of its 100: 5 dB, 5 % of its
// track); the slider moves and the player follows it.
void TMainForm::KeyVolume(int direction)
{
    const int step = std::max(1, trackBarVolume->tickInterval());
    FMuted = false;
    trackBarVolume->setPosition(trackBarVolume->position() + direction * step);
    // At either end the slider does not move and raises nothing: a mute
    // still ends.
    ApplyVolume();
    ShowMessage(VolumeText());
}

void TMainForm::KeyMute()
{
    FMuted = !FMuted;
    ApplyVolume();
    if (FMuted) {
        ++FMessageSerial;
        ShowOverlayMessage(MutedText(), 0);
    } else {
        ShowMessage(VolumeText());
    }
}

void TMainForm::KeySpeed(bool faster)
{
    if (!FileOpen())
        return;
    if (faster)
        buttonFastClick(this);
    else
        buttonSlowClick(this);
}

void TMainForm::KeyNormalSpeed()
{
    if (!FileOpen())
        return;
    ShowRateResult(VantuPlayer1.SetRate(1.0));
}

void TMainForm::KeyFullScreen()
{
    if (!FileOpen())
        return;
    // A file without video has nothing to show full screen: nothing happens.
    VantuPlayer1.SetFullScreen(!VantuPlayer1.FullScreen());
}

void TMainForm::KeyOpen()
{
    // The open dialog belongs to this window: full screen would hide it.
    VantuPlayer1.SetFullScreen(false);
    buttonOpenClick(this);
}

void TMainForm::KeyQuit()
{
    close();
}

void TMainForm::KeyShowKeys()
{
    if (!dialogKeys) {
        dialogKeys = new QDialog(this);
        dialogKeys->setObjectName(QStringLiteral("dialogKeys"));
        dialogKeys->setWindowTitle(QStringLiteral("Tovaro keys"));
        auto* layout = new QVBoxLayout(dialogKeys);
        auto* table = new QTableWidget(static_cast<int>(KeyHelp().size()), 2, dialogKeys);
        table->setObjectName(QStringLiteral("tableKeys"));
        table->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Action")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        // The keys stay the window's while the list is open.
        table->setFocusPolicy(Qt::NoFocus);
        int row = 0;
        for (const TKeyHelp& key : KeyHelp()) {
            table->setItem(row, 0, new QTableWidgetItem(key.keys));
            table->setItem(row, 1, new QTableWidgetItem(key.action));
            ++row;
        }
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(table);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialogKeys);
        connect(buttons, &QDialogButtonBox::rejected, dialogKeys, &QDialog::reject);
        layout->addWidget(buttons);
        const int wide = table->horizontalHeader()->length() + 2 * table->frameWidth() + 40;
        const int tall = table->verticalHeader()->length() + table->horizontalHeader()->height() +
                         2 * table->frameWidth() + buttons->sizeHint().height() + 40;
        dialogKeys->resize(std::max(wide, 360), tall);
    }
    dialogKeys->show();
    dialogKeys->raise();
    dialogKeys->activateWindow();
}

// ---- progress ----

void TMainForm::timerRefreshTimer(QObject*)
{
    if (FUpdating)
        return;
    FlagScope updating(FUpdating);
    std::int64_t pos = 0;
    if (SUCCEEDED(VantuPlayer1.GetPosition(pos)))
        trackBarProgress->setPosition(static_cast<std::int32_t>(pos / 100));
}

void TMainForm::trackBarProgressChange(QObject*)
{
    if (FUpdating)
        return;
    FlagScope updating(FUpdating);
    FHaltedByFailure = false;
    AwaitMove("seek-done");
    VantuPlayer1.SeekTo(std::int64_t{trackBarProgress->position()} * 100);
    MoveAsked(VantuPlayer1.LastResult());
    ShowWhereAmI();
}

void TMainForm::SeekToFrame(std::int64_t frame)
{
    if (!FileOpen())
        return;
    FlagScope updating(FUpdating);
    FHaltedByFailure = false;
    AwaitMove("seek-done");
    VantuPlayer1.SeekTo(frame);
    MoveAsked(VantuPlayer1.LastResult());
    trackBarProgress->setPosition(static_cast<std::int32_t>(frame / 100));
    ShowWhereAmI();
}

void TMainForm::FollowDuration()
{
    // The scale changes under the thumb, which stays on the position that
    // is playing: no seek, no jump.
    FlagScope updating(FUpdating);
    trackBarProgress->setMax(static_cast<std::int32_t>(VantuPlayer1.Duration() / 100));
    std::int64_t pos = 0;
    if (SUCCEEDED(VantuPlayer1.GetPosition(pos)))
        trackBarProgress->setPosition(static_cast<std::int32_t>(pos / 100));
}

void TMainForm::WMGraphNotify()
{
    std::int32_t code = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    QString failure;
    std::string reason;
    while (VantuPlayer1.GetEvent(code, param1, param2, 0, reason) == S_OK) {
        if (code == EC_COMPLETE) {
            VantuPlayer1.Stop();
            VantuPlayer1.SetPosition(0);
            ShowWhereAmI();
            if (!FQueue.isEmpty())
                FAdvanceQueue = true;
        } else if (code == EC_DURATION_CHANGED && SUCCEEDED(VantuPlayer1.UpdateDuration())) {
            FollowDuration();
        } else if (code == EC_ERRORABORT && failure.isEmpty()) {
            // Playback cannot go on: it halts where it is, and the user is
            // told why, as an error box. Only the first failure of a burst
            // is shown; the rest are its consequences.
            failure = QStringLiteral("Cannot play \"%1\": %2")
                          .arg(QString::fromStdU16String(VantuPlayer1.FileName()),
                               QString::fromStdString(reason.empty() ? ResultReason(HRESULT(param1)) : reason));
        }
    }
    if (failure.isEmpty())
        return;
    VantuPlayer1.Pause();
    if (FHaltedByFailure) {
        qCDebug(lcUi).noquote() << "after the failure shown:" << failure;
        return;
    }
    FHaltedByFailure = true;
    // The next waiting file follows once the box has been answered.
    if (!FQueue.isEmpty())
        FAdvanceQueue = true;
    throw std::runtime_error(failure.toStdString());
}

// ---- capture ----

QString TMainForm::CaptureFolder(const QString& programFolder)
{
    if (::access(QFile::encodeName(programFolder).constData(), W_OK) == 0)
        return programFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty() || !QDir().mkpath(pictures) ||
        ::access(QFile::encodeName(pictures).constData(), W_OK) != 0)
        return {};
    return pictures;
}

QString TMainForm::CaptureFailure(const TResult& result, const QString& name)
{
    if (VantuPlayer1.FileName().empty())
        return QStringLiteral("No frame saved: no file is open.");
    if (VantuPlayer1.MediaTimeMode())
        return QStringLiteral("No frame saved: this file has no picture.");
    if (result == VFW_E_WRONG_STATE || SUCCEEDED(result))
        return QStringLiteral("No frame saved: no picture has been shown yet.");
    return QStringLiteral("Could not save %1: %2")
        .arg(name, QString::fromStdString(result.Reason.empty() ? ResultReason(result) : result.Reason));
}

void TMainForm::buttonCaptureClick(QObject*)
{
    const QString folder = CaptureFolder(QCoreApplication::applicationDirPath());
    if (folder.isEmpty()) {
        ShowMessage(QStringLiteral("No frame saved: neither the program's folder nor the pictures folder can be "
                                   "written."));
        return;
    }
    QString name;
    // Earlier captures are kept: the number moves past every name in use.
    for (;;) {
        name = folder + QStringLiteral("/cap%1.bmp").arg(CaptureIndex);
        if (!NameTaken(name))
            break;
        ++CaptureIndex;
    }
    // A success code with nothing written (no sample yet) still moves the
    // number on, as it always has; the user is told nothing was saved.
    if (SUCCEEDED(SaveFrameAs(name)))
        ++CaptureIndex;
}

HRESULT TMainForm::SaveFrameAs(const QString& name)
{
    const TResult r = VantuPlayer1.CaptureFrame(QFile::encodeName(name).toStdString());
    qCDebug(lcUi).noquote() << "capture to" << name << (SUCCEEDED(r) ? "saved" : "failed")
                            << QString::fromStdString(ResultText(r));
    if (r == S_OK && QFileInfo::exists(name)) {
        ShowMessage(QStringLiteral("Saved ") + QDir::toNativeSeparators(ShortPath(name)));
        Trace("capture-written " + QFile::encodeName(name).toStdString());
        return r;
    }
    ShowMessage(CaptureFailure(r, QFileInfo(name).fileName()));
    Trace("error capture-failed");
    return r;
}

// ---- track menus ----

void TMainForm::CreateTrackMenus()
{
    menuSubtitles = new QMenu(QStringLiteral("Subtitles"), this);
    menuSubtitles->setObjectName(QStringLiteral("menuSubtitles"));
    menuAudio = new QMenu(QStringLiteral("Audio"), this);
    menuAudio->setObjectName(QStringLiteral("menuAudio"));
    panelVideo->addAction(menuSubtitles->menuAction());
    panelVideo->addAction(menuAudio->menuAction());
    RebuildTrackMenus();
}

void TMainForm::RebuildTrackMenus()
{
    FillTrackMenu(menuSubtitles, TrackKind::Text);
    FillTrackMenu(menuAudio, TrackKind::Audio);
}

void TMainForm::FillTrackMenu(QMenu* menu, TrackKind kind)
{
    menu->clear();
    const std::int32_t count = VantuPlayer1.TrackCount(kind);
    const std::int32_t current = VantuPlayer1.CurrentTrack(kind);
    auto* group = new QActionGroup(menu);
    auto add = [&](std::int32_t index, const QString& label) {
        QAction* action = menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(index == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, kind, index, label] { Guarded([&] { ChooseTrack(kind, index, label); }); });
    };
    if (kind == TrackKind::Text && count > 0)
        add(-1, QStringLiteral("Off"));
    for (std::int32_t i = 0; i < count; ++i)
        add(i, QString::fromStdString(VantuPlayer1.TrackLabel(kind, i)));
    menu->menuAction()->setEnabled(count > 0);
}

void TMainForm::ChooseTrack(TrackKind kind, std::int32_t index, const QString& label)
{
    const TResult r = VantuPlayer1.SelectTrack(kind, index);
    qCDebug(lcUi).noquote() << (kind == TrackKind::Audio ? "sound track" : "subtitles") << label << "result" << Qt::hex << r;
    const QString what = kind == TrackKind::Audio ? QStringLiteral("Audio") : QStringLiteral("Subtitles");
    if (SUCCEEDED(r)) {
        ShowMessage(what + QStringLiteral(": ") + label);
    } else {
        ShowMessage(what + QStringLiteral(" unchanged: ") +
                    (r.Reason.empty() ? QStringLiteral("the track cannot be chosen.") : QString::fromStdString(r.Reason)));
    }
    // The checks follow what plays, whichever way the choice went; later,
    // since the action that called is one of those the rebuild replaces.
    QTimer::singleShot(0, this, [this] { RebuildTrackMenus(); });
}
