#include "WindowKeys.h"

#include "ChapterMenu.h"
#include "FormMain.h"
#include "FrameSaver.h"
#include "LoopMarks.h"
#include "MoveTrace.h"
#include "PositionText.h"
#include "TimingKeys.h"
#include "TrackBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A button's handler run by a key, which does nothing while no file is open.
void ClickWithFile(TMainForm& AForm, void (TMainForm::*AHandler)(QObject*))
{
    if (AForm.FileOpen())
        (AForm.*AHandler)(&AForm);
}

} // namespace

const std::vector<TKeyRow>& KeyTable()
{
    using Keys = QList<QKeySequence>;
    constexpr TKeyWay shortcut = TKeyWay::Shortcut;
    constexpr TKeyWay press = TKeyWay::Press;
    static const std::vector<TKeyRow> table{
        {QStringLiteral("Space"), QStringLiteral("Play / pause"),
         {{"actionPlayPause", Keys{Qt::Key_Space}, false, shortcut, KeyPlayPause}}},
        {QStringLiteral(". (period)"), QStringLiteral("One frame forward (Step Next)"),
         {{"actionStepNext", Keys{Qt::Key_Period}, true, shortcut, [](TMainForm& AForm) { KeyStep(AForm, true); }}}},
        {QStringLiteral(", (comma)"), QStringLiteral("One frame back (Step Prev)"),
         {{"actionStepPrev", Keys{Qt::Key_Comma}, true, shortcut, [](TMainForm& AForm) { KeyStep(AForm, false); }}}},
        {QStringLiteral("Right / Left"), QStringLiteral("5 seconds forward / back"),
         {{"actionForward", Keys{Qt::Key_Right}, true, shortcut, [](TMainForm& AForm) { KeySeek(AForm, 5000); }},
          {"actionBack", Keys{Qt::Key_Left}, true, shortcut, [](TMainForm& AForm) { KeySeek(AForm, -5000); }}}},
        {QStringLiteral("Shift+Right / Shift+Left"), QStringLiteral("1 second forward / back"),
         {{"actionForwardShort", Keys{Qt::SHIFT | Qt::Key_Right}, true, shortcut,
           [](TMainForm& AForm) { KeySeek(AForm, 1000); }},
          {"actionBackShort", Keys{Qt::SHIFT | Qt::Key_Left}, true, shortcut,
           [](TMainForm& AForm) { KeySeek(AForm, -1000); }}}},
        // For long files. A factor edit keeps them (a word along its text).
        {QStringLiteral("Ctrl+Right / Ctrl+Left"), QStringLiteral("1 minute forward / back"),
         {{"actionForwardLong", Keys{Qt::CTRL | Qt::Key_Right}, true, shortcut,
           [](TMainForm& AForm) { KeySeek(AForm, 60000); }},
          {"actionBackLong", Keys{Qt::CTRL | Qt::Key_Left}, true, shortcut,
           [](TMainForm& AForm) { KeySeek(AForm, -60000); }}}},
        // No key: the picture's panel takes the wheel (Watching); listed so
        // that F1 tells of it.
        {QStringLiteral("Wheel over the picture"), QStringLiteral("5 seconds forward (up) / back (down)"), {}},
        // A focused slider keeps Home (its own start), a factor edit too.
        {QStringLiteral("Home"), QStringLiteral("To the start"),
         {{"actionHome", Keys{Qt::Key_Home}, false, shortcut, KeyHome}}},
        // A focused slider keeps them (its own page steps), as it keeps
        // Right and Left. Back within the first 2 s of a chapter goes to the
        // one before, as players do; later, to the start of the one playing.
        {QStringLiteral("PgDown / PgUp"), QStringLiteral("Next chapter / previous chapter"),
         {{"actionNextChapter", Keys{Qt::Key_PageDown}, true, shortcut,
           [](TMainForm& AForm) { KeyChapter(AForm, true); }},
          {"actionPreviousChapter", Keys{Qt::Key_PageUp}, true, shortcut,
           [](TMainForm& AForm) { KeyChapter(AForm, false); }}}},
        {QStringLiteral("Up / Down"), QStringLiteral("Volume up / down"),
         {{"actionVolumeUp", Keys{Qt::Key_Up}, true, shortcut, [](TMainForm& AForm) { KeyVolume(AForm, 1); }},
          {"actionVolumeDown", Keys{Qt::Key_Down}, true, shortcut, [](TMainForm& AForm) { KeyVolume(AForm, -1); }}}},
        {QStringLiteral("M"), QStringLiteral("Mute / sound on"),
         {{"actionMute", Keys{Qt::Key_M}, false, shortcut, KeyMute}}},
        {QStringLiteral("] / ["), QStringLiteral("Faster / slower by the typed factors"),
         {{"actionFaster", Keys{Qt::Key_BracketRight}, true, shortcut,
           [](TMainForm& AForm) { KeySpeed(AForm, true); }},
          {"actionSlower", Keys{Qt::Key_BracketLeft}, true, shortcut,
           [](TMainForm& AForm) { KeySpeed(AForm, false); }}}},
        {QStringLiteral("Backspace"), QStringLiteral("Normal speed (1\u00d7)"),
         {{"actionNormalSpeed", Keys{Qt::Key_Backspace}, false, shortcut, KeyNormalSpeed}}},
        // The double-click is the video window's own.
        // A plain L still types in the factor edits, as S does.
        {QStringLiteral("L"), QStringLiteral("A-B loop: set A, then B, then off"),
         {{"actionLoop", Keys{Qt::Key_L}, false, shortcut, [](TMainForm& AForm) { AForm.LoopMarks().Mark(); }}}},
        {QStringLiteral("F, double-click on the video"), QStringLiteral("Full screen on / off"),
         {{"actionFullScreen", Keys{Qt::Key_F}, false, shortcut, KeyFullScreen}}},
        // No shortcut: the video window leaves full screen on it itself, and
        // a dialog closes on it.
        {QStringLiteral("Esc"), QStringLiteral("Leave full screen"),
         {{"keyLeaveFullScreen", Keys{Qt::Key_Escape}, true, press, KeyLeaveFullScreen}}},
        // A plain S still types in the factor edits, which claim printable
        // keys for themselves. The panel's context menu has it too.
        {QStringLiteral("S, Ctrl+S"), QStringLiteral("Save the frame as a picture"),
         {{"actionSaveFrame", Keys{Qt::Key_S, Qt::CTRL | Qt::Key_S}, true, shortcut,
           [](TMainForm& AForm) { AForm.buttonCaptureClick(AForm.actionSaveFrame); }}}},
        // The panel's context menu has it too.
        {QStringLiteral("Ctrl+Shift+S"), QStringLiteral("Save the frame as PNG or JPEG, under a chosen name"),
         {{"actionSaveFrameAs", Keys{Qt::CTRL | Qt::SHIFT | Qt::Key_S}, false, shortcut,
           [](TMainForm& AForm) { AForm.FrameSaver().SaveFrameAs(); }}}},
        // A setting of the player's: it holds for the files opened after.
        {QStringLiteral("D"), QStringLiteral("Deinterlacing on / off"),
         {{"actionDeinterlace", Keys{Qt::Key_D}, false, shortcut, KeyDeinterlace}}},
        {QStringLiteral("Ctrl+O"), QStringLiteral("Open a file"),
         {{"actionOpen", Keys{Qt::CTRL | Qt::Key_O}, false, shortcut, KeyOpen}}},
        // The picture's context menu has it too.
        {QStringLiteral("F8"), QStringLiteral("Show / hide the play list"),
         {{"actionPlayList", Keys{Qt::Key_F8}, false, shortcut,
           [](TMainForm& AForm) { AForm.PlayQueue().ToggleView(); }}}},
        // With no file open too: a list kept from the last run starts.
        {QStringLiteral("N / P"), QStringLiteral("Next / previous file of the play list"),
         {{"actionNextFile", Keys{Qt::Key_N}, false, shortcut, [](TMainForm& AForm) { AForm.PlayQueue().PlayNext(); }},
          {"actionPreviousFile", Keys{Qt::Key_P}, false, shortcut,
           [](TMainForm& AForm) { AForm.PlayQueue().PlayPrevious(); }}}},
        // No shortcut: Enter is the main window's alone (the list F1 shows
        // and the full-screen video window keep theirs), and it comes only
        // where the focused control lets it through.
        {QStringLiteral("Enter"), QStringLiteral("Run the focused button, else open a file"),
         {{"keyEnter", Keys{Qt::Key_Return, Qt::Key_Enter}, true, press, KeyEnter}}},
        {QStringLiteral("Q, Ctrl+Q"), QStringLiteral("Quit"),
         {{"actionQuit", Keys{Qt::Key_Q, Qt::CTRL | Qt::Key_Q}, false, shortcut, KeyQuit}}},
        // Ctrl+= is Ctrl++ without Shift on most keyboards; Alt+= likewise.
        {QStringLiteral("Ctrl++ / Ctrl+-"), QStringLiteral("Sound 100 ms later / earlier (sound delay)"),
         {{"actionSoundLater", Keys{Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SoundDelayBy(100); }},
          {"actionSoundEarlier", Keys{Qt::CTRL | Qt::Key_Minus}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SoundDelayBy(-100); }}}},
        {QStringLiteral("K / J"), QStringLiteral("Sound 50 ms later / earlier"),
         {{"actionSoundLaterShort", Keys{Qt::Key_K}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SoundDelayBy(50); }},
          {"actionSoundEarlierShort", Keys{Qt::Key_J}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SoundDelayBy(-50); }}}},
        {QStringLiteral("X / Z"), QStringLiteral("Subtitles 100 ms later / earlier (subtitle delay)"),
         {{"actionSubtitlesLater", Keys{Qt::Key_X}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SubtitleDelayBy(100); }},
          {"actionSubtitlesEarlier", Keys{Qt::Key_Z}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SubtitleDelayBy(-100); }}}},
        {QStringLiteral("H / G"), QStringLiteral("Subtitles 50 ms later / earlier"),
         {{"actionSubtitlesLaterShort", Keys{Qt::Key_H}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SubtitleDelayBy(50); }},
          {"actionSubtitlesEarlierShort", Keys{Qt::Key_G}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SubtitleDelayBy(-50); }}}},
        {QStringLiteral("Alt++ / Alt+-"), QStringLiteral("Subtitles larger / smaller"),
         {{"actionSubtitlesLarger", Keys{Qt::ALT | Qt::Key_Plus, Qt::ALT | Qt::Key_Equal}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SubtitleSizeBy(1); }},
          {"actionSubtitlesSmaller", Keys{Qt::ALT | Qt::Key_Minus}, true, shortcut,
           [](TMainForm& AForm) { AForm.TimingKeys().SubtitleSizeBy(-1); }}}},
        {QStringLiteral("F1"), QStringLiteral("This list of keys"),
         {{"actionKeys", Keys{Qt::Key_F1}, false, shortcut, KeyShowKeys}}},
    };
    return table;
}

void AddWindowKeys(TMainForm& AForm)
{
    for (const TKeyRow& row : KeyTable())
        for (const TKeyCommand& command : row.commands) {
            if (command.way != TKeyWay::Shortcut)
                continue;
            auto* action = new QAction(&AForm);
            action->setObjectName(QString::fromLatin1(command.name));
            action->setShortcuts(command.keys);
            action->setShortcutContext(Qt::ApplicationShortcut);
            action->setAutoRepeat(command.autoRepeat);
            QObject::connect(action, &QAction::triggered, &AForm,
                             [&AForm, handler = command.handler] { AForm.Guarded([&] { handler(AForm); }); });
            AForm.addAction(action);
        }
}

bool WindowKeyPressed(TMainForm& AForm, const QKeyEvent& AEvent)
{
    const QKeySequence pressed(AEvent.keyCombination());
    for (const TKeyRow& row : KeyTable())
        for (const TKeyCommand& command : row.commands) {
            if (command.way != TKeyWay::Press || (AEvent.isAutoRepeat() && !command.autoRepeat) ||
                !command.keys.contains(pressed))
                continue;
            AForm.Guarded([&] { command.handler(AForm); });
            return true;
        }
    return false;
}

void KeyPlayPause(TMainForm& AForm)
{
    if (!AForm.FileOpen())
        return;
    if (AForm.VantuPlayer1.Playing()) {
        AForm.buttonPauseClick(&AForm);
        AForm.ShowMessage(QStringLiteral("Pause"));
    } else {
        AForm.buttonPlayClick(&AForm);
        if (AForm.VantuPlayer1.Playing())
            AForm.ShowMessage(QStringLiteral("Play"));
    }
}

void KeyStep(TMainForm& AForm, bool AForward)
{
    ClickWithFile(AForm, AForward ? &TMainForm::buttonNextClick : &TMainForm::buttonPrevClick);
}

void KeySeek(TMainForm& AForm, std::int64_t AMilliseconds)
{
    if (!AForm.FileOpen())
        return;
    TVantuPlayer& player = AForm.VantuPlayer1;
    AForm.UserActed();
    const TMoveTrace::TSkipStart start = AForm.MoveTrace().AwaitSkip();
    const TResult r = player.SkipBy(AMilliseconds);
    AForm.MoveTrace().SkipAsked(start, r);
    if (FAILED(r)) {
        // A file that cannot be positioned says so, briefly: no error box
        // for a key.
        AForm.ShowMessage(r.Reason.empty() ? QStringLiteral("This file cannot be positioned.")
                                           : QString::fromStdString(r.Reason));
        return;
    }
    // The slider shows where playback goes at once, as the refresh timer
    // moves it: without seeking again.
    AForm.timerRefreshTimer(AForm.timerRefresh);
    AForm.PositionText().ShowWhereAmI();
}

void KeyChapter(TMainForm& AForm, bool AForward)
{
    if (TChapterMenu* chapters = AForm.ChapterMenu())
        chapters->Go(AForward);
}

void KeyHome(TMainForm& AForm)
{
    if (!AForm.FileOpen())
        return;
    AForm.SeekToFrame(0);
    if (FAILED(AForm.VantuPlayer1.LastResult()))
        AForm.ShowMessage(QStringLiteral("This file cannot be positioned."));
}

// The tick interval is 5 of the slider's 100 steps: 5 dB, 5 % of its track.
void KeyVolume(TMainForm& AForm, int ADirection)
{
    TTrackBar* slider = AForm.trackBarVolume;
    const int step = std::max(1, slider->tickInterval());
    // A move ends a mute by itself (trackBarVolumeChange); at either end
    // the slider does not move and raises nothing, and the mute still ends.
    slider->setPosition(slider->position() + ADirection * step);
    AForm.SetMuted(false);
    AForm.ShowMessage(AForm.PositionText().VolumeText());
}

void KeyMute(TMainForm& AForm)
{
    AForm.SetMuted(!AForm.Muted());
    if (AForm.Muted())
        AForm.PositionText().ShowMuted();
    else
        AForm.ShowMessage(AForm.PositionText().VolumeText());
}

void KeyDeinterlace(TMainForm& AForm)
{
    AForm.VantuPlayer1.SetDeinterlace(!AForm.VantuPlayer1.Deinterlace());
    AForm.ShowMessage(AForm.VantuPlayer1.Deinterlace() ? QStringLiteral("Deinterlacing on")
                                                       : QStringLiteral("Deinterlacing off"));
}

void KeySpeed(TMainForm& AForm, bool AFaster)
{
    ClickWithFile(AForm, AFaster ? &TMainForm::buttonFastClick : &TMainForm::buttonSlowClick);
}

void KeyNormalSpeed(TMainForm& AForm)
{
    if (!AForm.FileOpen())
        return;
    AForm.ShowRateResult(AForm.VantuPlayer1.SetRate(1.0));
}

void KeyFullScreen(TMainForm& AForm)
{
    if (!AForm.FileOpen())
        return;
    // A file without video has nothing to show full screen: nothing happens.
    AForm.VantuPlayer1.SetFullScreen(!AForm.VantuPlayer1.FullScreen());
}

void KeyOpen(TMainForm& AForm)
{
    // The open dialog belongs to this window: full screen would hide it.
    AForm.VantuPlayer1.SetFullScreen(false);
    AForm.buttonOpenClick(&AForm);
}

void KeyQuit(TMainForm& AForm)
{
    AForm.close();
}

void KeyShowKeys(TMainForm& AForm)
{
    if (!AForm.dialogKeys) {
        const std::vector<TKeyRow>& rows = KeyTable();
        auto* dialog = new QDialog(&AForm);
        AForm.dialogKeys = dialog;
        dialog->setObjectName(QStringLiteral("dialogKeys"));
        dialog->setWindowTitle(QStringLiteral("Tovaro keys"));
        auto* layout = new QVBoxLayout(dialog);
        auto* table = new QTableWidget(static_cast<int>(rows.size()), 2, dialog);
        table->setObjectName(QStringLiteral("tableKeys"));
        table->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Action")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        // The keys stay the window's while the list is open.
        table->setFocusPolicy(Qt::NoFocus);
        int at = 0;
        for (const TKeyRow& row : rows) {
            table->setItem(at, 0, new QTableWidgetItem(row.keys));
            table->setItem(at, 1, new QTableWidgetItem(row.action));
            ++at;
        }
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(table);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        const int wide = table->horizontalHeader()->length() + 2 * table->frameWidth() + 40;
        const int tall = table->verticalHeader()->length() + table->horizontalHeader()->height() +
                         2 * table->frameWidth() + buttons->sizeHint().height() + 40;
        dialog->resize(std::max(wide, 360), tall);
    }
    AForm.dialogKeys->show();
    AForm.dialogKeys->raise();
    AForm.dialogKeys->activateWindow();
}

void KeyEnter(TMainForm& AForm)
{
    auto* focused = qobject_cast<QAbstractButton*>(AForm.focusWidget());
    (focused ? focused : AForm.buttonOpen)->click();
}

void KeyLeaveFullScreen(TMainForm& AForm)
{
    if (AForm.VantuPlayer1.FullScreen())
        AForm.VantuPlayer1.SetFullScreen(false);
}
