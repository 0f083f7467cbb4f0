// The window's keys through the real window and player: in the main window,
// with a factor edit or a slider focused, and in full screen; a focused
// button no longer takes Space; keys without a file do nothing; F1's list;
// the pointer hiding in full screen; the table the keys are made from, and
// the lists of README.md and the manual against it.
#include "Button.h"
#include "Com.h"
#include "FormMain.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "TrackBar.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"
#include "VideoWidget.h"
#include "WindowKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

double RateOf(TVantuPlayer& player)
{
    double rate = 0;
    player.GetRate(rate);
    return rate;
}

// The video window is on screen full screen, as the display server made
// it: exposed (a Wayland compositor exposes a window once it has configured
// it), still full screen after that, and as large as the screen.
bool ShownFullScreen(QWidget* video)
{
    return QTest::qWaitForWindowExposed(video) && video->isFullScreen() &&
           WaitFor([video] { return video->geometry() == video->screen()->geometry(); }, 5000);
}

// Counts the pointer's changes over a widget: hidden, and shown again.
class CursorWatch : public QObject {
public:
    explicit CursorWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    int hidden = 0;
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::CursorChange) {
            if (widget_->testAttribute(Qt::WA_SetCursor) && widget_->cursor().shape() == Qt::BlankCursor)
                ++hidden;
            else
                ++shown;
        }
        return false;
    }

private:
    QWidget* widget_;
};

// A row of a document's list of keys: what is pressed, and what it does.
struct ListedKey {
    QString keys;
    QString action;
};

// A file of the source tree this test was built from.
QString SourceFile(const QString& relative)
{
    return QDir(QFileInfo(QStringLiteral(__FILE__)).absolutePath()).filePath(QStringLiteral("../../") + relative);
}

// README.md's table under "## Keys", its header and rule left out; the
// markup (`.`) taken away.
QList<ListedKey> ReadmeKeys(const QString& text)
{
    QList<ListedKey> rows;
    const QStringList lines = text.split(u'\n');
    bool inSection = false;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("## "))) {
            if (inSection)
                break;
            inSection = line == QStringLiteral("## Keys");
            continue;
        }
        if (!inSection || !line.startsWith(u'|'))
            continue;
        const QString row = QString(line).remove(u'`').trimmed();
        const QString keys = row.section(u'|', 1, 1).simplified();
        if (keys == QStringLiteral("key") || keys.startsWith(QStringLiteral("---")))
            continue;
        rows.append({keys, row.section(u'|', 2, -2).simplified()});
    }
    return rows;
}

// A line of the manual as it reads: a font macro's arguments (quoted ones
// whole) joined, alternating fonts without a space between them; the few
// escapes the list uses.
QString ManualText(const QString& line)
{
    QString text = line;
    if (line.startsWith(u'.')) {
        const QString macro = line.section(u' ', 0, 0);
        QStringList arguments;
        QString argument;
        bool quoted = false;
        bool any = false;
        for (const QChar c : line.mid(macro.size())) {
            if (c == u'"') {
                quoted = !quoted;
                any = true;
            } else if (c == u' ' && !quoted) {
                if (any)
                    arguments << argument;
                argument.clear();
                any = false;
            } else {
                argument += c;
                any = true;
            }
        }
        if (any)
            arguments << argument;
        if (macro == QStringLiteral(".B") || macro == QStringLiteral(".I"))
            text = arguments.join(u' ');
        else if (QStringList{".BR", ".RB", ".IR", ".RI", ".BI", ".IB"}.contains(macro))
            text = arguments.join(QString());
        else
            return {};
    }
    return text.replace(QStringLiteral("\\(mu"), QStringLiteral("\u00d7"))
        .replace(QStringLiteral("\\-"), QStringLiteral("-"))
        .replace(QStringLiteral("\\&"), QString());
}

// The manual's KEYS section: each .TP's tag, and the text under it.
QList<ListedKey> ManualKeys(const QString& text)
{
    QList<ListedKey> rows;
    bool inSection = false;
    bool tag = false;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral(".SH"))) {
            if (inSection)
                break;
            inSection = line == QStringLiteral(".SH KEYS");
            continue;
        }
        if (!inSection)
            continue;
        if (line.startsWith(QStringLiteral(".TP"))) {
            rows.append(ListedKey{});
            tag = true;
            continue;
        }
        if (rows.isEmpty())
            continue;
        const QString words = ManualText(line).simplified();
        if (tag)
            rows.last().keys = words;
        else
            rows.last().action = (rows.last().action + u' ' + words).simplified();
        tag = false;
    }
    return rows;
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    void open(const QString& name)
    {
        const QString path = TestMedia(name);
        const auto boxes = OpenThroughDialog(*form, path);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + path);
    }

    TVantuPlayer& player() { return form->VantuPlayer1; }

    // Full screen by the window's button; the video window takes the keyboard.
    media::VideoWidget* enterFullScreen()
    {
        media::VideoWidget* video = VideoOf(form->panelVideo);
        if (!video)
            return nullptr;
        form->Button2->click();
        if (!WaitFor([video] { return video->isFullScreen() && video->isActiveWindow() && video->hasFocus(); }, 5000) ||
            !ShownFullScreen(video))
            return nullptr;
        return video;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(StartMediaWindowTests(), "test media missing");
    }

    void init()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup() { form.reset(); }

    // Each key where it is pressed: "window" (a button has the focus),
    // "slider" (the progress slider has it), "edit" (the faster factor's
    // edit has it: the keys it types with stay its own) and "full" (the
    // full-screen video window has it). v25.mp4 (25 fps, 3000 frames) stands
    // paused at frame 1000, the volume slider at -20 of -100..0.
    //   effect: position N | playing | paused | volume N | muted | rate R |
    //           full | panel | edit:TEXT | cursor:N | closed | open dialog
    void keys_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("message"); // over the video; empty: not checked
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        const int ctrl = Qt::ControlModifier;
        for (const QString& where : {QStringLiteral("window"), QStringLiteral("full")}) {
            auto row = [&](const char* name) { return &QTest::newRow(qPrintable(where + QStringLiteral(": ") + name)); };
            *row("Space plays") << where << int(Qt::Key_Space) << none << "playing" << "Play";
            *row("period steps forward") << where << int(Qt::Key_Period) << none << "position 1001" << "";
            *row("comma steps back") << where << int(Qt::Key_Comma) << none << "position 999" << "";
            *row("Right: 5 s forward") << where << int(Qt::Key_Right) << none << "position 1125" << "";
            *row("Left: 5 s back") << where << int(Qt::Key_Left) << none << "position 875" << "";
            *row("Shift+Right: 1 s forward") << where << int(Qt::Key_Right) << shift << "position 1025" << "";
            *row("Shift+Left: 1 s back") << where << int(Qt::Key_Left) << shift << "position 975" << "";
            *row("Ctrl+Right: 1 min forward") << where << int(Qt::Key_Right) << ctrl << "position 2500" << "";
            *row("Ctrl+Left: 1 min back, held at the start") << where << int(Qt::Key_Left) << ctrl << "position 0"
                                                              << "";
            *row("Home: to the start") << where << int(Qt::Key_Home) << none << "position 0" << "";
            *row("Up") << where << int(Qt::Key_Up) << none << "volume -15" << "Volume 85 %";
            *row("Down") << where << int(Qt::Key_Down) << none << "volume -25" << "Volume 75 %";
            *row("M") << where << int(Qt::Key_M) << none << "muted" << "Muted";
            *row("]") << where << int(Qt::Key_BracketRight) << none << "rate 2" << QStringLiteral("Speed 2\u00d7");
            *row("[") << where << int(Qt::Key_BracketLeft) << none << "rate 0.5" << QStringLiteral("Speed 0.5\u00d7");
            *row("Backspace") << where << int(Qt::Key_Backspace) << none << "rate 1" << QStringLiteral("Speed 1\u00d7");
            *row("F") << where << int(Qt::Key_F) << none << (where == "full" ? "panel" : "full") << "";
            *row("Q") << where << int(Qt::Key_Q) << none << "closed" << "";
            *row("Ctrl+Q") << where << int(Qt::Key_Q) << ctrl << "closed" << "";
            *row("Ctrl+O") << where << int(Qt::Key_O) << ctrl << "open dialog" << "";
        }
        QTest::newRow("full: Esc") << "full" << int(Qt::Key_Escape) << none << "panel" << "";

        // A focused slider keeps the keys of its own axis only.
        QTest::newRow("slider: Space plays") << "slider" << int(Qt::Key_Space) << none << "playing" << "Play";
        QTest::newRow("slider: Up") << "slider" << int(Qt::Key_Up) << none << "volume -15" << "Volume 85 %";
        QTest::newRow("slider: period") << "slider" << int(Qt::Key_Period) << none << "position 1001" << "";
        QTest::newRow("slider: Right is the slider's") << "slider" << int(Qt::Key_Right) << none << "position 1100" << "";
        // With Ctrl the arrows are the window's again.
        QTest::newRow("slider: Ctrl+Right") << "slider" << int(Qt::Key_Right) << ctrl << "position 2500" << "";

        // The edit holds "2" with the cursor at its end.
        QTest::newRow("edit: Space") << "edit" << int(Qt::Key_Space) << none << "edit:2 " << "";
        QTest::newRow("edit: period") << "edit" << int(Qt::Key_Period) << none << "edit:2." << "";
        QTest::newRow("edit: comma") << "edit" << int(Qt::Key_Comma) << none << "edit:2," << "";
        QTest::newRow("edit: M") << "edit" << int(Qt::Key_M) << none << "edit:2m" << "";
        QTest::newRow("edit: F") << "edit" << int(Qt::Key_F) << none << "edit:2f" << "";
        QTest::newRow("edit: Q") << "edit" << int(Qt::Key_Q) << none << "edit:2q" << "";
        QTest::newRow("edit: [") << "edit" << int(Qt::Key_BracketLeft) << none << "edit:2[" << "";
        QTest::newRow("edit: ]") << "edit" << int(Qt::Key_BracketRight) << none << "edit:2]" << "";
        QTest::newRow("edit: Backspace") << "edit" << int(Qt::Key_Backspace) << none << "edit:" << "";
        QTest::newRow("edit: Left") << "edit" << int(Qt::Key_Left) << none << "cursor:0" << "";
        QTest::newRow("edit: Home") << "edit" << int(Qt::Key_Home) << none << "cursor:0" << "";
        QTest::newRow("edit: Shift+Left") << "edit" << int(Qt::Key_Left) << shift << "cursor:0" << "";
        QTest::newRow("edit: Ctrl+Left") << "edit" << int(Qt::Key_Left) << ctrl << "cursor:0" << "";
        // Keys the edit has no use for are the window's.
        QTest::newRow("edit: Up") << "edit" << int(Qt::Key_Up) << none << "volume -15" << "Volume 85 %";
        QTest::newRow("edit: Ctrl+Q") << "edit" << int(Qt::Key_Q) << ctrl << "closed" << "";
    }

    void keys()
    {
        QFETCH(QString, where);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        QFETCH(QString, message);

        open("v25.mp4");
        form->trackBarVolume->setPosition(-20);
        QVERIFY(SUCCEEDED(player().SetPosition(1000)));
        QTRY_COMPARE(PositionOf(player()), std::int64_t{1000});
        // The refresh timer has brought the progress slider there too.
        QTRY_COMPARE(form->trackBarProgress->position(), 10);
        if (key == Qt::Key_Backspace && where != "edit")
            QVERIFY(SUCCEEDED(player().SetRate(2.0)));
        form->eFasterSpeed->setText(QStringLiteral("2"));
        form->eSlowSpeed->setText(QStringLiteral("2"));

        QWidget* target = nullptr;
        media::VideoWidget* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        if (where == "window") {
            form->buttonPause->setFocus();
            target = form->buttonPause;
        } else if (where == "slider") {
            form->trackBarProgress->setFocus();
            target = form->trackBarProgress;
        } else if (where == "edit") {
            form->eFasterSpeed->setFocus();
            form->eFasterSpeed->setCursorPosition(1);
            target = form->eFasterSpeed;
        } else {
            target = enterFullScreen();
            QVERIFY(target);
        }
        QTRY_COMPARE(QApplication::focusWidget(), target);

        bool dialogSeen = false;
        QTimer dialogAnswer;
        if (effect == "open dialog") {
            dialogAnswer.setInterval(10);
            connect(&dialogAnswer, &QTimer::timeout, [&] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    dialogSeen = true;
                    dialog->reject();
                }
            });
            dialogAnswer.start();
        }
        const auto boxes = AnswerErrorBoxes(
            [&] { QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); });
        dialogAnswer.stop();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));

        const bool full = where == "full";
        const QString value = effect.section(QLatin1Char(' '), 1);
        if (effect.startsWith("position ")) {
            QTRY_COMPARE(PositionOf(player()), value.toLongLong());
            // The progress slider shows it (steps: by the next refresh).
            QTRY_COMPARE(form->trackBarProgress->position(), static_cast<int>(value.toLongLong() / 100));
        } else if (effect == "playing") {
            QVERIFY(player().Playing());
            QTRY_VERIFY(PositionOf(player()) > 1003);
        } else if (effect.startsWith("volume ")) {
            // (This file has no sound: the player's own volume is checked
            // in volumeReachesThePlayer.)
            QCOMPARE(form->trackBarVolume->position(), value.toInt());
            QVERIFY(!form->Muted());
        } else if (effect == "muted") {
            QVERIFY(form->Muted());
            QCOMPARE(form->trackBarVolume->position(), -20);
            // The second press brings the slider's value back.
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY(!form->Muted());
            QCOMPARE(form->trackBarVolume->position(), -20);
            QCOMPARE(video->message(), QStringLiteral("Volume 80 %"));
            message.clear();
        } else if (effect.startsWith("rate ")) {
            QCOMPARE(RateOf(player()), value.toDouble());
        } else if (effect == "full") {
            QTRY_VERIFY(video->isFullScreen());
            QVERIFY(ShownFullScreen(video));
        } else if (effect == "panel") {
            QTRY_VERIFY(!video->isFullScreen());
            QTRY_COMPARE(VideoOf(form->panelVideo), video);
        } else if (effect == "closed") {
            QTRY_VERIFY(!form->isVisible());
            QTRY_VERIFY(!video->isFullScreen());
        } else if (effect == "open dialog") {
            QVERIFY(dialogSeen);
            // Cancelled: the file stays open where it was.
            QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + TestMedia("v25.mp4"));
            QCOMPARE(PositionOf(player()), std::int64_t{1000});
        } else if (effect.startsWith("edit:") || effect.startsWith("cursor:")) {
            if (effect.startsWith("edit:"))
                QCOMPARE(form->eFasterSpeed->text(), effect.mid(5));
            else
                QCOMPARE(form->eFasterSpeed->cursorPosition(), effect.mid(7).toInt());
            QCOMPARE(QApplication::focusWidget(), form->eFasterSpeed);
            // And nothing else happened.
            QVERIFY(!player().Playing());
            QTest::qWait(100);
            QCOMPARE(PositionOf(player()), std::int64_t{1000});
            QCOMPARE(RateOf(player()), 1.0);
            QCOMPARE(form->trackBarVolume->position(), -20);
            QVERIFY(!form->Muted());
            QVERIFY(!video->isFullScreen());
            QVERIFY(form->isVisible());
        } else {
            QFAIL(qPrintable("unknown effect " + effect));
        }
        if (!message.isEmpty())
            QCOMPARE(video->message(), message);
        // Full screen lasts through every key but those that leave it.
        if (full && effect != "panel" && effect != "closed" && effect != "open dialog")
            QVERIFY(video->isFullScreen());
        // Focus stays where it was in the main window.
        if (where != "full" && effect != "closed" && effect != "full" && effect != "open dialog")
            QCOMPARE(QApplication::focusWidget(), target);
    }

    // Space on a focused button is the window's play/pause: the button is
    // not clicked; the arrows seek instead of moving the focus.
    void buttonsTakeNeitherSpaceNorArrows()
    {
        open("v25.mp4");
        QSignalSpy stops(form->buttonStop, &QAbstractButton::clicked);
        form->buttonStop->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->buttonStop));
        QTest::keyClick(form->buttonStop, Qt::Key_Space);
        QVERIFY(player().Playing());
        QTRY_VERIFY(PositionOf(player()) > 5);
        QTest::keyClick(form->buttonStop, Qt::Key_Space);
        QVERIFY(!player().Playing());
        const std::int64_t paused = PositionOf(player());
        QVERIFY(paused > 5); // paused, not stopped and rewound
        QCOMPARE(stops.count(), 0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->buttonStop));

        QTest::keyClick(form->buttonStop, Qt::Key_Right);
        QTRY_COMPARE(PositionOf(player()), paused + 125);
        QTest::keyClick(form->buttonStop, Qt::Key_Left);
        QTRY_COMPARE(PositionOf(player()), paused);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->buttonStop));
        QCOMPARE(stops.count(), 0);
        // Enter still runs the focused button.
        QTest::keyClick(form->buttonStop, Qt::Key_Return);
        QCOMPARE(stops.count(), 1);
    }

    // Without a file the keys that act on one do nothing: no box, no
    // message, no window; even factors that are no numbers are not read.
    void keysWithoutAFileDoNothing()
    {
        form->eFasterSpeed->setText(QStringLiteral("fast"));
        form->eSlowSpeed->setText(QStringLiteral("0"));
        form->buttonPlay->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->buttonPlay));
        QSignalSpy plays(form->buttonPlay, &QAbstractButton::clicked);
        const QString panelTitle = form->panelVideo->windowTitle();
        const int keys[] = {Qt::Key_Space, Qt::Key_Period, Qt::Key_Comma, Qt::Key_Left, Qt::Key_Right,
                            Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_Backspace, Qt::Key_F,
                            Qt::Key_Escape};
        const auto boxes = AnswerErrorBoxes([&] {
            for (int key : keys)
                QTest::keyClick(form->buttonPlay, Qt::Key(key));
            QTest::keyClick(form->buttonPlay, Qt::Key_Left, Qt::ShiftModifier);
            QTest::qWait(100);
        });
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(plays.count(), 0);
        QCOMPARE(form->panelVideo->message(), QString());
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro"));
        QCOMPARE(form->panelVideo->windowTitle(), panelTitle);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible() || w == form.get(), qPrintable(w->metaObject()->className()));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->buttonPlay));
        QVERIFY(form->isVisible());
    }

    // Up, Down and M reach what is heard, in a file with sound; moving the
    // slider ends mute; a file opened while muted stays silent.
    void volumeReachesThePlayer()
    {
        open("av.mkv");
        form->trackBarVolume->setPosition(-20);
        QCOMPARE(player().Volume(), -2000);
        QWidget* target = form->buttonPlay;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Up);
        QCOMPARE(player().Volume(), -1500);
        QTest::keyClick(target, Qt::Key_Down);
        QTest::keyClick(target, Qt::Key_Down);
        QCOMPARE(player().Volume(), -2500);
        QTest::keyClick(target, Qt::Key_M);
        QCOMPARE(player().Volume(), -10000);
        QCOMPARE(form->trackBarVolume->position(), -25);
        QTest::keyClick(target, Qt::Key_M);
        QCOMPARE(player().Volume(), -2500);
        // Up while muted: sound again, one step louder.
        QTest::keyClick(target, Qt::Key_M);
        QTest::keyClick(target, Qt::Key_Up);
        QVERIFY(!form->Muted());
        QCOMPARE(player().Volume(), -2000);
        // At the top it stays at the top.
        form->trackBarVolume->setPosition(0);
        QTest::keyClick(target, Qt::Key_Up);
        QCOMPARE(form->trackBarVolume->position(), 0);
        QCOMPARE(player().Volume(), 0);
        auto* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        QCOMPARE(video->message(), QStringLiteral("Volume 100 %"));
        // Muted, the next file opens silent; the slider ends it.
        QTest::keyClick(target, Qt::Key_M);
        open("av.mkv");
        QVERIFY(form->Muted());
        QCOMPARE(player().Volume(), -10000);
        // Said for as long as it lasts: another message comes and goes,
        // and "Muted" is back.
        video = VideoOf(form->panelVideo);
        QVERIFY(video);
        QCOMPARE(video->message(), QStringLiteral("Muted"));
        form->ShowMessage(QStringLiteral("Something else"));
        QCOMPARE(video->message(), QStringLiteral("Something else"));
        QVERIFY(WaitFor([video] { return video->message() == QStringLiteral("Muted"); }, 10000));
        form->trackBarVolume->setPosition(-30);
        QVERIFY(!form->Muted());
        QCOMPARE(player().Volume(), -3000);
    }

    // A double-click on the picture enters full screen, another leaves it.
    void doubleClickTogglesFullScreen()
    {
        open("v25.mp4");
        media::VideoWidget* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, video->rect().center());
        QTRY_VERIFY(video->isFullScreen());
        QVERIFY(ShownFullScreen(video));
        // The picture fills the screen, its shape kept: the frames asked for
        // are as wide or as high as the screen.
        const QSize shown = video->targetSize();
        QVERIFY2(shown.width() == video->width() || shown.height() == video->height(),
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, video->rect().center());
        QTRY_VERIFY(!video->isFullScreen());
        QTRY_COMPARE(VideoOf(form->panelVideo), video);
    }

    // F1 shows the list of keys in a window of its own that does not block
    // the main window; the keys go on working while it is open.
    void f1ListsTheKeys()
    {
        open("v25.mp4");
        QTest::keyClick(form.get(), Qt::Key_F1);
        QTRY_VERIFY(form->dialogKeys && form->dialogKeys->isVisible());
        QDialog* dialog = form->dialogKeys;
        // On screen: mapped by the X server, configured by a compositor.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!dialog->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableKeys"));
        QVERIFY(table);
        const auto& help = KeyTable();
        QCOMPARE(table->rowCount(), static_cast<int>(help.size()));
        QStringList listed;
        for (int row = 0; row < table->rowCount(); ++row) {
            QCOMPARE(table->item(row, 0)->text(), help[row].keys);
            QCOMPARE(table->item(row, 1)->text(), help[row].action);
            listed << table->item(row, 0)->text();
        }
        const QString all = listed.join(QStringLiteral(" | "));
        for (const char* key : {"Space", ". (period)", ", (comma)", "Right / Left", "Shift+Right", "Ctrl+Right",
                                "Wheel over the picture", "Home", "Up / Down", "M",
                                "] / [", "Backspace", "F,", "Esc", "S, Ctrl+S", "Ctrl+O", "Q, Ctrl+Q", "F1", "Enter"})
            QVERIFY2(all.contains(QLatin1String(key)), key);

        // The window's keys work with the list open and active.
        QTRY_VERIFY(dialog->isActiveWindow());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Space);
        QVERIFY(player().Playing());
        // F1 again brings the same list; Esc closes it.
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(form->dialogKeys.data(), dialog);
        QTRY_VERIFY(dialog->isActiveWindow());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isVisible());
    }

    // The window's shortcuts are the table's, with its keys and its repeat,
    // and no key is bound twice or outside it: the keys the table has the
    // window take as presses are no shortcut at all.
    void shortcutsComeFromTheTable()
    {
        QList<QKeySequence> tableKeys;
        for (const TKeyRow& row : KeyTable())
            for (const TKeyCommand& command : row.commands) {
                for (const QKeySequence& key : command.keys) {
                    QVERIFY2(!tableKeys.contains(key), qPrintable(key.toString()));
                    tableKeys << key;
                }
                auto* action = form->findChild<QAction*>(QString::fromLatin1(command.name));
                if (command.way == TKeyWay::Press) {
                    QVERIFY2(!action, command.name);
                    continue;
                }
                QVERIFY2(action, command.name);
                QVERIFY(form->actions().contains(action));
                QCOMPARE(action->shortcuts(), command.keys);
                QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
                QCOMPARE(action->autoRepeat(), command.autoRepeat);
            }
        int bound = 0;
        for (const QAction* action : form->findChildren<QAction*>())
            for (const QKeySequence& key : action->shortcuts()) {
                QVERIFY2(tableKeys.contains(key),
                         qPrintable(key.toString() + QStringLiteral(" of ") + action->objectName()));
                ++bound;
            }
        QVERIFY(bound > 0);
    }

    // Esc that reaches the main window while the video is full screen (its
    // own Esc is the video window's) leaves full screen as well.
    void escOnTheMainWindowLeavesFullScreen()
    {
        open("v25.mp4");
        media::VideoWidget* video = enterFullScreen();
        QVERIFY(video);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QTRY_VERIFY(!video->isFullScreen());
        QTRY_COMPARE(VideoOf(form->panelVideo), video);
    }

    // README.md's table of keys and the manual's KEYS list the table's
    // rows: the same keys in the same order, each saying first what F1
    // says.
    void documentsListTheTable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("README") << "README.md";
        QTest::newRow("manual") << "dist/tovaro.1";
    }

    void documentsListTheTable()
    {
        QFETCH(QString, file);
        QFile document(SourceFile(file));
        QVERIFY2(document.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(document.fileName()));
        const QString text = QString::fromUtf8(document.readAll());
        const QList<ListedKey> listed = file.endsWith(QStringLiteral(".md")) ? ReadmeKeys(text) : ManualKeys(text);
        QStringList listedKeys;
        for (const ListedKey& row : listed)
            listedKeys << row.keys;
        QStringList tableKeys;
        for (const TKeyRow& row : KeyTable())
            tableKeys << row.keys;
        QCOMPARE(listedKeys, tableKeys);
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const QString& said = listed[i].action;
            const QString& shown = KeyTable()[i].action;
            QVERIFY2(said.startsWith(shown, Qt::CaseInsensitive),
                     qPrintable(QStringLiteral("%1: \"%2\" does not begin with \"%3\"")
                                    .arg(listed[i].keys, said, shown)));
        }
    }

    // In full screen the pointer hides once it has not moved for a while and
    // comes back when it moves; checked by the order of the changes.
    void pointerHidesInFullScreen()
    {
        open("v25.mp4");
        media::VideoWidget* video = enterFullScreen();
        QVERIFY(video);
        // The pointer rests from the moment full screen begins: it may be
        // hidden before the watch starts, while full screen is still being
        // waited for.
        CursorWatch watch(video);
        QTRY_VERIFY_WITH_TIMEOUT(video->cursor().shape() == Qt::BlankCursor, 20000);
        const int hiddenBefore = watch.hidden;
        QTest::mouseMove(video, video->rect().center() + QPoint(7, 3));
        QTRY_VERIFY(watch.shown >= 1);
        // Hidden again only after the move had shown it.
        QTRY_VERIFY_WITH_TIMEOUT(watch.hidden > hiddenBefore, 20000);
        // Leaving full screen gives the pointer back for good.
        QTest::keyClick(video, Qt::Key_Escape);
        QTRY_VERIFY(!video->isFullScreen());
        QVERIFY(video->cursor().shape() != Qt::BlankCursor);
        const int hiddenAtLeave = watch.hidden;
        QTest::qWait(2 * media::VideoWidget::kCursorIdleMs);
        QCOMPARE(watch.hidden, hiddenAtLeave);
    }
};

QTEST_MAIN(KeysTest)
#include "KeysTest.moc"
