#include "FormMain.h"

#include "Button.h"
#include "CaptureFiles.h"
#include "ChapterMenu.h"
#include "ErrorBox.h"
#include "FrameSaver.h"
#include "Log.h"
#include "LogQt.h"
#include "LoopMarks.h"
#include "MoveTrace.h"
#include "Panel.h"
#include "PlayQueue.h"
#include "PositionText.h"
#include "RecentFiles.h"
#include "TextToFloat.h"
#include "Trace.h"
#include "TrackBar.h"
#include "TimingKeys.h"
#include "TrackMenus.h"
#include "Watching.h"
#include "WindowKeys.h"
#include "WindowQt.h"
#include "ui_FormMain.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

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

} // namespace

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
    // in which button Enter runs; the window's Enter (WindowKeys) decides
    // for all of them.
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
    connect(timerRefresh, &QTimer::timeout, this,
            [this] { Guarded([this] { timerRefreshTimer(timerRefresh); }, false); });
    timerRefresh->start();

    FPositionText = new TPositionText(*this);

    FChangeNotice = new QTimer(this);
    FChangeNotice->setSingleShot(true);
    FChangeNotice->setInterval(0);
    connect(FChangeNotice, &QTimer::timeout, this, &TMainForm::playbackChanged);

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

    // The window's keys, the capture command's S and Ctrl+S among them;
    // they work in full screen too.
    AddWindowKeys(*this);
    actionSaveFrame = findChild<QAction*>(QStringLiteral("actionSaveFrame"), Qt::FindDirectChildrenOnly);
    actionSaveFrame->setText(QStringLiteral("Save frame"));
    panelVideo->addAction(actionSaveFrame);
    FFrameSaver = new TFrameSaver(*this);
    panelVideo->setContextMenuPolicy(Qt::ActionsContextMenu);
    FTrackMenus = new TTrackMenus(*this);
    FTimingKeys = new TTimingKeys(*this);
    FChapterMenu = new TChapterMenu(*this);
    FLoopMarks = std::make_unique<TLoopMarks>(*this);
    FRecentFiles = new TRecentFiles(*this);
    // Files dropped on the window, the panel or the picture open and play.
    FPlayQueue = new TPlayQueue(*this);
    FWatching = std::make_unique<TWatching>(*this);

    Guarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    // The window closed, or the program quit: the file closes with it.
    FResume.Closing();
}

void TMainForm::NoteChange()
{
    // Handlers run while the window is made, before the timer is.
    if (FChangeNotice && !FChangeNotice->isActive())
        FChangeNotice->start();
}

void TMainForm::ShowRaisedError(const std::exception_ptr& AError)
{
    const QString message = ErrorMessage(AError);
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
            FPlayQueue->PlayNextDue();
            return true;
        }
    }
    return QWidget::event(e);
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    ApplyAnchors();
    if (FWatching)
        FWatching->Layout();
    Guarded([this] { FormResize(this); });
}

void TMainForm::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    NoteMousePress(e->globalPosition().toPoint());
    Guarded([&] { FormMouseDown(this, e->button(), e->modifiers(), at.x(), at.y()); });
    e->accept();
}

// Enter, and Esc while the video is full screen: the keys of the table that
// are no shortcuts.
void TMainForm::keyPressEvent(QKeyEvent* e)
{
    if (!WindowKeyPressed(*this, *e))
        QWidget::keyPressEvent(e);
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

void TMainForm::SetProgressQuietly(int APosition)
{
    FlagScope updating(FUpdating);
    trackBarProgress->setPosition(APosition);
}

// ---- start-up and opening ----

void TMainForm::FormCreate(QObject*)
{
    VantuPlayer1.SetOwnerWindow(HandleOf(panelVideo));
    // The sliders show what is heard: the player's own values, or those
    // kept from an earlier run in their place.
    FKeptSound.Start();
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
    if (!openDialogVideo)
        openDialogVideo = MakeOpenDialog(this);
    StartOpenDialog(*openDialogVideo, FLastChosenFile);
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
    const QStringList chosen = ChosenFiles(*openDialogVideo);
    if (chosen.isEmpty())
        return;
    RememberOpenFolder(chosen.front());
    // The files chosen replace the play list; the first is opened, not
    // played.
    FPlayQueue->OpenFiles(chosen);
}

void TMainForm::OpenChosenFile(const QString& AFileName)
{
    FLastChosenFile = AFileName;
    FHaltedByFailure = false;
    qCDebug(lcUi).noquote() << "open" << AFileName;
    // The file open closes, however this open ends.
    FResume.Closing();
    const TResult r = VantuPlayer1.OpenFile(AFileName.toStdU16String());
    if (FAILED(r)) {
        // The previous file is closed all the same: nothing may still
        // claim to be open.
        setWindowTitle(QStringLiteral("Tovaro"));
        SetProgressQuietly(0);
        FTrackMenus->Rebuild();
        FChapterMenu->Rebuild();
        FLoopMarks->Show();
        panelVideo->showStatus({}, 0);
        panelVideo->setCover({});
        const QString reason = QString::fromStdString(r.Reason.empty() ? ResultReason(r) : r.Reason);
        throw std::runtime_error(
            QStringLiteral("Cannot open \"%1\": %2").arg(AFileName, reason).toStdString());
    }
    setWindowTitle(QStringLiteral("Tovaro: ") + AFileName);
    Trace("opened " + AFileName.toStdString());
    FRecentFiles->RememberOpened(AFileName);
    {
        // A new file starts at its beginning, whatever the slider showed for
        // the previous one.
        FlagScope updating(FUpdating);
        trackBarProgress->setPosition(0);
        trackBarProgress->setMax(static_cast<std::int32_t>(VantuPlayer1.Duration() / kProgressUnitsPerStep));
    }
    VantuPlayer1.SetNotifyWindow(HandleOf(this), WM_GRAPHNOTIFY);
    VantuPlayer1.SetVideoRect(PanelClientRect());
    // The new graph plays at what the sliders show (silent while muted).
    ApplyVolume();
    VantuPlayer1.setBalance(trackBarBalance->position());
    qCDebug(lcUi).noquote() << "plays at" << FKeptSound.Described();
    VantuPlayer1.SetOwnerWindow(HandleOf(panelVideo));
    panelVideo->setCover(TPanel::ReadCover(VantuPlayer1.CoverImage()));
    FWatching->Opened();
    FTrackMenus->Rebuild();
    FChapterMenu->Rebuild();
    FLoopMarks->Show();
    FPositionText->ShowWhereAmI();
    if (FMuted)
        FPositionText->ShowMuted();
    // Where it was stopped, over any "Muted".
    FResume.Opened();
}

// ---- playback controls ----

bool TMainForm::FileOpen() const
{
    return !VantuPlayer1.FileName().empty();
}

void TMainForm::UserActed()
{
    FHaltedByFailure = false;
}

void TMainForm::buttonPlayClick(QObject*)
{
    FHaltedByFailure = false;
    VantuPlayer1.Play();
    FPositionText->ShowWhereAmI();
}

void TMainForm::buttonPauseClick(QObject*)
{
    VantuPlayer1.Pause();
    FPositionText->ShowWhereAmI();
}

void TMainForm::buttonStopClick(QObject*)
{
    FHaltedByFailure = false;
    VantuPlayer1.Stop();
    FPositionText->ShowWhereAmI();
}

void TMainForm::buttonNextClick(QObject*)
{
    FHaltedByFailure = false;
    FMoveTrace.AwaitMove("step-done");
    FMoveTrace.MoveAsked(VantuPlayer1.StepForward(1));
    FPositionText->ShowWhereAmI();
}

void TMainForm::buttonPrevClick(QObject*)
{
    FHaltedByFailure = false;
    FMoveTrace.AwaitMove("step-done");
    FMoveTrace.MoveAsked(VantuPlayer1.StepBackward(1));
    FPositionText->ShowWhereAmI();
}

void TMainForm::buttonFastClick(QObject*)
{
    ShowRateResult(VantuPlayer1.Faster(false, NarrowToDouble(StrToFloat(eFasterSpeed->text()))));
}

void TMainForm::buttonSlowClick(QObject*)
{
    ShowRateResult(VantuPlayer1.Slower(false, NarrowToDouble(StrToFloat(eSlowSpeed->text()))));
}

void TMainForm::ShowRateResult(const TResult& AResult)
{
    // Without a file the buttons do nothing visible.
    if (!FileOpen())
        return;
    double rate = 1.0;
    if (SUCCEEDED(AResult) && SUCCEEDED(VantuPlayer1.GetRate(rate))) {
        ShowMessage(QStringLiteral("Speed %1\u00d7").arg(rate, 0, 'g', 4));
        return;
    }
    ShowMessage(AResult.Reason.empty() ? QStringLiteral("The speed cannot be changed.")
                                       : QString::fromStdString(AResult.Reason));
}

void TMainForm::ShowMessage(const QString& AText)
{
    FPositionText->ShowMessage(AText);
}

void TMainForm::trackBarVolumeChange(QObject*)
{
    // Moving the slider ends mute: what it shows is heard.
    SetMuted(false);
    if (FileOpen())
        ShowMessage(FPositionText->VolumeText());
}

void TMainForm::SetMuted(bool AMuted)
{
    FMuted = AMuted;
    ApplyVolume();
    FKeptSound.Keep();
}

void TMainForm::ApplyVolume()
{
    constexpr std::int32_t kSilence = -10000;
    VantuPlayer1.setVolume(FMuted ? kSilence : trackBarVolume->position() * kVolumeUnitsPerStep);
}

void TMainForm::trackBarBalanceChange(QObject*)
{
    VantuPlayer1.setBalance(trackBarBalance->position());
    FKeptSound.Keep();
}

void TMainForm::Button2Click(QObject*)
{
    VantuPlayer1.SetFullScreen(true);
}

// ---- progress ----

void TMainForm::timerRefreshTimer(QObject*)
{
    if (FUpdating)
        return;
    FlagScope updating(FUpdating);
    std::int64_t pos = 0;
    if (SUCCEEDED(VantuPlayer1.GetPosition(pos)))
        trackBarProgress->setPosition(static_cast<std::int32_t>(pos / kProgressUnitsPerStep));
}

void TMainForm::trackBarProgressChange(QObject*)
{
    if (FUpdating)
        return;
    FlagScope updating(FUpdating);
    FHaltedByFailure = false;
    FMoveTrace.AwaitMove("seek-done");
    VantuPlayer1.SeekTo(trackBarProgress->position() * kProgressUnitsPerStep);
    FMoveTrace.MoveAsked(VantuPlayer1.LastResult());
    FPositionText->ShowWhereAmI();
}

void TMainForm::SeekToFrame(std::int64_t AFrame, const char* ATraced)
{
    if (!FileOpen())
        return;
    FlagScope updating(FUpdating);
    FHaltedByFailure = false;
    FMoveTrace.AwaitMove(ATraced);
    VantuPlayer1.SeekTo(AFrame);
    FMoveTrace.MoveAsked(VantuPlayer1.LastResult());
    trackBarProgress->setPosition(static_cast<std::int32_t>(AFrame / kProgressUnitsPerStep));
    FPositionText->ShowWhereAmI();
}

void TMainForm::FollowDuration()
{
    // The scale changes under the thumb, which stays on the position that
    // is playing: no seek, no jump.
    FlagScope updating(FUpdating);
    trackBarProgress->setMax(static_cast<std::int32_t>(VantuPlayer1.Duration() / kProgressUnitsPerStep));
    std::int64_t pos = 0;
    if (SUCCEEDED(VantuPlayer1.GetPosition(pos)))
        trackBarProgress->setPosition(static_cast<std::int32_t>(pos / kProgressUnitsPerStep));
}

void TMainForm::WMGraphNotify()
{
    std::int32_t code = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    QString failure;
    std::string reason;
    bool told = false;
    while (VantuPlayer1.GetEvent(code, param1, param2, 0, reason) == S_OK) {
        told = true;
        if (code == EC_COMPLETE) {
            FResume.PlayedToEnd();
            VantuPlayer1.Stop();
            VantuPlayer1.SetPosition(0);
            FPositionText->ShowWhereAmI();
            FPlayQueue->MarkNextDue();
        } else if (code == EC_DURATION_CHANGED && SUCCEEDED(VantuPlayer1.UpdateDuration())) {
            FollowDuration();
        } else if (code == EC_MOVE_SETTLED) {
            FMoveTrace.MoveSettled();
            emit moved(param1);
        } else if (code == EC_ERRORABORT && failure.isEmpty()) {
            // Playback cannot go on: it halts where it is, and the user is
            // told why, as an error box. Only the first failure of a burst
            // is shown; the rest are its consequences.
            failure = QStringLiteral("Cannot play \"%1\": %2")
                          .arg(QString::fromStdU16String(VantuPlayer1.FileName()),
                               QString::fromStdString(reason.empty() ? ResultReason(HRESULT(param1)) : reason));
        }
    }
    // A move settled or the length found changes what the window says of
    // where playback stands, also while its timer rests.
    if (told && FileOpen())
        FPositionText->Wake();
    if (failure.isEmpty())
        return;
    VantuPlayer1.Pause();
    if (FHaltedByFailure) {
        qCDebug(lcUi).noquote() << "after the failure shown:" << failure;
        return;
    }
    FHaltedByFailure = true;
    // Marked in the play list, and passed over from now on; the next
    // waiting file follows once the box has been answered.
    FPlayQueue->MarkPlayingFailed(failure);
    FPlayQueue->MarkNextDue();
    throw std::runtime_error(failure.toStdString());
}

// ---- capture ----

void TMainForm::buttonCaptureClick(QObject*)
{
    const QString folder = CaptureFolder(QCoreApplication::applicationDirPath());
    if (folder.isEmpty()) {
        ShowMessage(QStringLiteral("No frame saved: neither the program's folder nor the pictures folder can be "
                                   "written."));
        return;
    }
    // Earlier captures are kept: the number moves past every name in use.
    const QString name = FreeCaptureName(folder, FCaptureIndex);
    // Only a frame saved moves the number on: a capture that wrote nothing
    // (no picture shown yet, a file without one) fails, and the next one
    // tries the same name.
    if (SUCCEEDED(SaveFrameAs(name)))
        ++FCaptureIndex;
}

HRESULT TMainForm::SaveFrameAs(const QString& AName)
{
    const TResult r = VantuPlayer1.CaptureFrame(QFile::encodeName(AName).toStdString());
    qCDebug(lcUi).noquote() << "capture to" << AName << (SUCCEEDED(r) ? "saved" : "failed")
                            << QString::fromStdString(ResultText(r));
    if (r == S_OK && QFileInfo::exists(AName)) {
        ShowMessage(QStringLiteral("Saved ") + QDir::toNativeSeparators(ShortPath(AName)));
        Trace("capture-written " + QFile::encodeName(AName).toStdString());
        return r;
    }
    ShowMessage(CaptureFailure(VantuPlayer1, r, QFileInfo(AName).fileName()));
    Trace("error capture-failed");
    return r;
}
