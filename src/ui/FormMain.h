#pragma once
// The main window: the stored layout (FormMain.ui), the player it owns, and
// the handlers that bind every control to the player. What the window does
// besides lives in files of its own, each reached from here: its keys and
// F1's list (WindowKeys), the files waiting to play and dropped files
// (PlayQueue), the open dialog and Recent files (RecentFiles), the texts over
// the picture (PositionText), the track menus (TrackMenus), the trace of
// seeks and steps (MoveTrace), where captures go (CaptureFiles), the volume,
// mute and balance kept across runs (KeptSound), where files were
// stopped (Resume), the frame saved under a chosen name (FrameSaver), the
// play list's window (PlayListView), the sound and subtitle delays and the
// subtitles' size (TimingKeys), and what helps while watching: the time
// beside the slider, the full-screen bar, the wheel (Watching).
#include "KeptSound.h"
#include "MoveTrace.h"
#include "PlayQueue.h"
#include "RecentFiles.h"
#include "Resume.h"
#include "VantuPlayer.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TButton;
class TFrameSaver;
class TChapterMenu;
class TPanel;
class TPositionText;
class TTrackBar;
class TTrackMenus;
class TTimingKeys;
class TLoopMarks;
class TWatching;

// Posted by the media layer whenever graph events are queued.
constexpr std::uint32_t WM_GRAPHNOTIFY = WM_USER + 1000;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Player units (frames, or units of 50 ms in a file without video) in
    // one step of the progress slider.
    static constexpr std::int64_t kProgressUnitsPerStep = 100;
    // Hundredths of a decibel in one step of the volume slider.
    static constexpr std::int32_t kVolumeUnitsPerStep = 100;

    // The controls of the stored layout, by name.
    QLabel* labelVolume = nullptr;
    QLabel* labelBalance = nullptr;
    TPanel* panelVideo = nullptr;
    TTrackBar* trackBarProgress = nullptr;
    QPushButton* buttonPlay = nullptr;
    QPushButton* buttonPause = nullptr;
    QPushButton* buttonPrev = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonOpen = nullptr;
    QPushButton* buttonFast = nullptr;
    QPushButton* buttonSlow = nullptr;
    TTrackBar* trackBarVolume = nullptr;
    QPushButton* buttonStop = nullptr;
    TTrackBar* trackBarBalance = nullptr;
    QLineEdit* eFasterSpeed = nullptr;
    QLineEdit* eSlowSpeed = nullptr;
    TButton* Button2 = nullptr;
    // Played / length, beside the progress slider (made by Watching).
    QLabel* labelTime = nullptr;
    // Not part of the layout's controls.
    QTimer* timerRefresh = nullptr;
    QPointer<QFileDialog> openDialogVideo; // made when first needed
    QAction* actionSaveFrame = nullptr;    // S, Ctrl+S, the panel's context menu
    // The panel's context menu: subtitles and sound tracks of the open file
    // (TrackMenus), and "Recent files" (RecentFiles).
    QMenu* menuSubtitles = nullptr;
    QMenu* menuAudio = nullptr;
    QMenu* menuVideo = nullptr;
    QMenu* menuRecent = nullptr;
    QPointer<QDialog> dialogKeys;          // F1's list of keys, made when first needed

    TVantuPlayer VantuPlayer1;

    // Opens a file as OPEN does once the dialog has returned its name; a
    // file that cannot be opened raises an error naming it and the reason.
    void OpenChosenFile(const QString& AFileName);
    // A file opened as OPEN would, then played; the files waiting to play
    // after the one playing are forgotten.
    void OpenAndPlay(const QString& AFileName) { FPlayQueue->OpenAndPlay(AFileName); }
    // The command line's files, or files dropped on the window: they play
    // one after another (PlayQueue).
    void PlayFiles(const QStringList& AFileNames) { FPlayQueue->PlayFiles(AFileNames); }
    // The files still waiting to play after the one playing.
    QStringList queuedFiles() const { return FPlayQueue->Files(); }
    // The files last opened, most recent first, as kept in the settings.
    QStringList recentFiles() const { return FRecentFiles->Files(); }
    // The files waiting to play, and those of the same list played before.
    TPlayQueue& PlayQueue() const { return *FPlayQueue; }

    // Runs a handler so that what it raises is shown in the error box and
    // the program goes on. Whatever it changed is announced afterwards;
    // a timer that only shows where playback stands changes nothing, and
    // says so (AAnnounce false).
    template <class Handler>
    void Guarded(Handler&& handler, bool AAnnounce = true)
    {
        try {
            handler();
        } catch (...) {
            ShowRaisedError(std::current_exception());
        }
        if (AAnnounce)
            NoteChange();
    }

    // What a handler may have changed (the file, playing or not, the speed,
    // the volume) is announced once the event loop comes round again, as
    // one playbackChanged however many handlers ran.
    void NoteChange();

signals:
    void playbackChanged();
    // A seek or step asked for has settled on screen: the position jumped.
    void moved(std::int64_t AFrame);

public slots:
    void FormCreate(QObject* Sender);
    void FormResize(QObject* Sender);
    void FormMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void buttonOpenClick(QObject* Sender);
    void buttonPlayClick(QObject* Sender);
    void buttonPauseClick(QObject* Sender);
    void buttonStopClick(QObject* Sender);
    void buttonNextClick(QObject* Sender);
    void buttonPrevClick(QObject* Sender);
    void buttonFastClick(QObject* Sender);
    void buttonSlowClick(QObject* Sender);
    void trackBarVolumeChange(QObject* Sender);
    void trackBarBalanceChange(QObject* Sender);
    void Button2Click(QObject* Sender);
    void timerRefreshTimer(QObject* Sender);
    void trackBarProgressChange(QObject* Sender);
    void buttonCaptureClick(QObject* Sender);
    void WMGraphNotify();

    // The number the next capture tries first.
    std::int32_t captureIndex() const { return FCaptureIndex; }

    // Saves the frame on screen as the bitmap file AName, as S does, and
    // says where it went or why nothing was saved.
    HRESULT SaveFrameAs(const QString& AName);
    // An exact seek to AFrame (a unit of 50 ms in a sound file), as the
    // progress slider seeks; the trace says ATraced and the frame once it
    // is on screen.
    void SeekToFrame(std::int64_t AFrame, const char* ATraced = "seek-done");

    // A short text over the video (over the panel where there is none).
    void ShowMessage(const QString& AText);
    // Sound is off while muted; the volume slider keeps its value and is
    // heard again when mute ends (M again, Up, Down or the slider).
    bool Muted() const { return FMuted; }

public:
    // What the window's keys (WindowKeys) do besides clicking its buttons.
    bool FileOpen() const;
    // The user acted on playback (a key that seeks, as the buttons and the
    // slider do): a failure after this is shown again.
    void UserActed();
    void SetMuted(bool AMuted);
    // Tells the user the speed a rate button or key set, or why it did not.
    void ShowRateResult(const TResult& AResult);
    // The texts over the picture: messages, where playback stands, volume.
    TPositionText& PositionText() const { return *FPositionText; }
    // The chapters: their menu, marks and keys; null until the window has
    // made it.
    TChapterMenu* ChapterMenu() const { return FChapterMenu; }
    // TOVARO_TRACE: when a seek or step asked for is on screen.
    TMoveTrace& MoveTrace() { return FMoveTrace; }
    // Where files were stopped.
    TResume& Resume() { return FResume; }
    // "Save frame as…".
    TFrameSaver& FrameSaver() const { return *FFrameSaver; }
    // The sound and subtitle delays, the subtitles' size.
    TTimingKeys& TimingKeys() const { return *FTimingKeys; }
    // The A-B loop's key and marks.
    TLoopMarks& LoopMarks() { return *FLoopMarks; }
    // The time beside the slider, the full-screen bar, the wheel.
    TWatching& Watching() const { return *FWatching; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The player's volume from the slider, or silence while muted.
    void ApplyVolume();
    void ShowRaisedError(const std::exception_ptr& AError);
    void ApplyAnchors();
    RECT PanelClientRect() const;
    // Moves the progress slider without seeking.
    void SetProgressQuietly(int APosition);
    // The progress slider's scale after the duration changed.
    void FollowDuration();

    // The window's own parts, children of the window.
    TPositionText* FPositionText = nullptr;
    TTrackMenus* FTrackMenus = nullptr;
    TTimingKeys* FTimingKeys = nullptr;
    TChapterMenu* FChapterMenu = nullptr;
    TRecentFiles* FRecentFiles = nullptr;
    TPlayQueue* FPlayQueue = nullptr;
    TFrameSaver* FFrameSaver = nullptr;
    TMoveTrace FMoveTrace{VantuPlayer1};
    QTimer* FChangeNotice = nullptr;
    TKeptSound FKeptSound{*this};
    TResume FResume{*this};
    std::unique_ptr<TLoopMarks> FLoopMarks;

    bool FUpdating = false;
    // Playback was halted by a failure the user has been shown: what fails
    // after it, until the user acts again, is its consequence and goes to
    // the log only.
    bool FHaltedByFailure = false;
    bool FMuted = false;
    std::int32_t FCaptureIndex = 1;
    QString FLastChosenFile;
    QSize FDesignSize;
    struct AnchoredControl {
        QWidget* control;
        QRect design;
        bool stretchWidth;
        bool stretchHeight;
    };
    std::vector<AnchoredControl> FAnchored;
    // Last, so that it goes first, while the controls it reaches are whole.
    std::unique_ptr<TWatching> FWatching;
};
