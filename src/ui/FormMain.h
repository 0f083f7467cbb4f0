#pragma once
// The main window: the stored layout (FormMain.ui), the player it owns, and
// the handlers that bind every control to the player.
#include "VantuPlayer.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <vector>

class QAction;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QTimer;
class TButton;
class TPanel;
class TTrackBar;

// The organization and application names the settings are kept under
// (~/.config/tovaro/tovaro.conf, or under $XDG_CONFIG_HOME): the program
// sets them before its window is made, and so do the tests.
void NameTheApplication();

// Posted by the media layer whenever graph events are queued.
constexpr std::uint32_t WM_GRAPHNOTIFY = WM_USER + 1000;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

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
    // Not part of the layout's controls.
    QTimer* timerRefresh = nullptr;
    QPointer<QFileDialog> openDialogVideo; // made when first needed
    QAction* actionSaveFrame = nullptr;    // S, Ctrl+S, the panel's context menu
    // The panel's context menu: subtitles (Off, then each track) and sound
    // tracks of the open file, checkable, rebuilt for each file.
    QMenu* menuSubtitles = nullptr;
    QMenu* menuAudio = nullptr;
    QMenu* menuRecent = nullptr;           // "Recent files" in the panel's context menu

    // How many files "Recent files" keeps.
    static constexpr int kRecentFiles = 10;
    QPointer<QDialog> dialogKeys;          // F1's list of keys, made when first needed

    // The keys of the window, as F1 lists them: what is pressed, what it does.
    struct TKeyHelp {
        QString keys;
        QString action;
    };
    static const std::vector<TKeyHelp>& KeyHelp();

    TVantuPlayer VantuPlayer1;

    // Opens a file as OPEN does once the dialog has returned its name; a
    // file that cannot be opened raises an error naming it and the reason.
    void OpenChosenFile(const QString& fileName);
    // A file opened as OPEN would, then played; the files waiting to play
    // after the one playing are forgotten.
    void OpenAndPlay(const QString& fileName);
    // The command line's files, or files dropped on the window: the first is
    // opened as OPEN would and plays; when it ends the next follows. A file
    // that cannot be opened shows its error box, and the next one follows.
    void PlayFiles(const QStringList& fileNames);
    // The files still waiting to play after the one playing.
    const QStringList& queuedFiles() const { return FQueue; }

    // The files last opened, most recent first, as kept in the settings.
    QStringList recentFiles() const { return FRecent; }
    // The local files (not folders) a drag or drop carries; empty for
    // anything else, which the window refuses.
    static QStringList DroppedFiles(const QMimeData* data);
    // What the open dialog offers: the media files GStreamer can play here,
    // then all files.
    static QStringList OpenDialogFilters();

    // Runs a handler so that what it raises is shown in the error box and
    // the program goes on.
    template <class Handler>
    void Guarded(Handler&& handler)
    {
        try {
            handler();
        } catch (...) {
            ShowRaisedError(std::current_exception());
        }
    }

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
    std::int32_t captureIndex() const { return CaptureIndex; }

    // Saves the frame on screen as the bitmap file name, as S does, and
    // says where it went or why nothing was saved.
    HRESULT SaveFrameAs(const QString& name);
    // An exact seek to frame (a unit of 50 ms in a sound file), as the
    // progress slider seeks.
    void SeekToFrame(std::int64_t frame);

    // Where captures go: the program's folder when it can be written, else
    // the user's pictures folder (made when missing); empty when neither.
    static QString CaptureFolder(const QString& programFolder);

    // A short text over the video (over the panel where there is none).
    void ShowMessage(const QString& text);

    // The window's keys (window-wide, full screen included). Those that act
    // on the file do nothing while none is open.
    void KeyPlayPause();
    void KeyStep(bool forward);
    void KeySeek(std::int64_t milliseconds);
    void KeyVolume(int direction);
    void KeyMute();
    void KeySpeed(bool faster);
    void KeyNormalSpeed();
    void KeyFullScreen();
    void KeyOpen();
    void KeyQuit();
    void KeyShowKeys();
    // Sound is off while muted; the volume slider keeps its value and is
    // heard again when mute ends (M again, Up, Down or the slider).
    bool Muted() const { return FMuted; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window-wide key (see KeyHelp) calling handler, guarded.
    template <class Handler>
    QAction* AddKey(const char* name, const QList<QKeySequence>& keys, bool autoRepeat, Handler handler);
    // The player's volume from the slider, or silence while muted.
    void ApplyVolume();
    QString VolumeText() const;
    static QString MutedText();
    // A text over the video, or over the panel without one, for ms
    // milliseconds (0: until replaced).
    void ShowOverlayMessage(const QString& text, int ms);
    bool FileOpen() const;
    void ShowRaisedError(const std::exception_ptr& error);
    // A drag or drop on the window, the panel or the picture; true when it
    // was one.
    bool HandleDrag(QEvent* event);
    // Opens and plays; false when the open failed (its box was shown).
    bool TryOpenAndPlay(const QString& fileName);
    // The next waiting file that opens plays.
    void PlayNextQueued();
    // A file opened: first in "Recent files", its folder where the open
    // dialog starts next time.
    void RememberOpened(const QString& fileName);
    void FillRecentMenu();
    void ApplyAnchors();
    RECT PanelClientRect() const;
    // Moves the progress slider without seeking.
    void SetProgressQuietly(int position);
    // The progress slider's scale after the duration changed.
    void FollowDuration();
    // Tells the user the speed a rate button set, or why it did not.
    void ShowRateResult(const TResult& result);
    // Where playback stands, over the picture: briefly after each change
    // (a file starts, play, pause, stop, a seek or step), steadily while
    // not playing; over the panel, under the title, for a file without a
    // picture.
    void ShowWhereAmI();
    void RefreshWhereAmI();
    // TOVARO_TRACE: the seek or step about to be asked for is said as
    // "<what> <position>" once its picture is on screen; MoveAsked says a
    // refused one at once.
    void AwaitMove(const char* what);
    void MoveAsked(HRESULT result);
    // Why a capture wrote nothing, in the user's words.
    QString CaptureFailure(const TResult& result, const QString& name);
    // The track menus for the file now open (disabled where it has none).
    void CreateTrackMenus();
    void RebuildTrackMenus();
    void FillTrackMenu(QMenu* menu, TrackKind kind);
    void ChooseTrack(TrackKind kind, std::int32_t index, const QString& label);

    bool FUpdating = false;
    // Playback was halted by a failure the user has been shown: what fails
    // after it, until the user acts again, is its consequence and goes to
    // the log only.
    bool FHaltedByFailure = false;
    QTimer* timerWhereAmI = nullptr;
    QElapsedTimer FWhereAmIShown;
    bool FWasPlaying = false;
    bool FMuted = false;
    // Counts the messages shown, so that "Muted" comes back only after the
    // last of them.
    int FMessageSerial = 0;
    std::int32_t CaptureIndex = 1;
    QString FLastChosenFile;
    QStringList FQueue;
    // Counts the times a new list of files replaced the waiting ones.
    int FQueueGeneration = 0;
    // The file playing ended or failed while files wait: the next follows.
    bool FAdvanceQueue = false;
    QStringList FRecent;
    QSize FDesignSize;
    struct AnchoredControl {
        QWidget* control;
        QRect design;
        bool stretchWidth;
        bool stretchHeight;
    };
    std::vector<AnchoredControl> FAnchored;
};
