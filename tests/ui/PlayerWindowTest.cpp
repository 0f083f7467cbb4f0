// The main window driving the real player on real files: opening, the
// progress slider and its guard (a sound file's too), end of stream,
// transport, rate factors, volume and balance, and the errors the window
// shows.
#include "Button.h"
#include "Com.h"
#include "ErrorBox.h"
#include "FilterGraph.h"
#include "FormMain.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "TestSupport.h"
#include "TrackBar.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"
#include "VideoWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QTimer>

#include <gst/gst.h>

#include <memory>

#include <sys/stat.h>

namespace {

// Frames played during about ms of playback, with the time it really took.
testsupport::Advance FramesPlayedIn(TVantuPlayer& player, int ms)
{
    return testsupport::MeasureAdvance([&player] { return PositionOf(player); }, ms);
}

// Pixels that differ clearly (by more than 64 in a colour) between two
// grabs in their lowest third, where subtitles are drawn.
int DifferInLowestThird(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = a.height() * 2 / 3; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                std::abs(qBlue(p) - qBlue(q)) > 64)
                ++count;
        }
    return count;
}

QStringList TextsOf(const QMenu* menu, QString* checked)
{
    QStringList texts;
    checked->clear();
    for (const QAction* action : menu->actions()) {
        texts << action->text();
        if (action->isChecked())
            *checked = action->text();
    }
    return texts;
}

QAction* ActionIn(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class PlayerWindowTest : public QObject {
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

    void openSetsCaptionRangeAndVideo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("panelText");
        QTest::newRow("3000 frames") << "v25.mp4" << 30 << "Video Loaded";
        QTest::newRow("600 frames at 29.97") << "v2997.mp4" << 6 << "Video Loaded";
        QTest::newRow("250 frames with sound") << "av.mkv" << 2 << "Video Loaded";
        QTest::newRow("100 frames, no rate stated") << "vfr.webm" << 1 << "Video Loaded";
        QTest::newRow("60 s of sound") << "tone.ogg" << 12 << "Video Non Loaded";
    }

    void openSetsCaptionRangeAndVideo()
    {
        QFETCH(QString, file);
        QFETCH(int, maximum);
        QFETCH(QString, panelText);
        open(file);
        QCOMPARE(form->trackBarProgress->maximum(), maximum);
        QCOMPARE(form->trackBarProgress->position(), 0);
        QCOMPARE(form->panelVideo->windowTitle(), panelText);
        QWidget* video = VideoOf(form->panelVideo);
        if (panelText == "Video Loaded") {
            QVERIFY(video);
            QCOMPARE(video->geometry(), form->panelVideo->rect());
            // The picture is re-fitted as the window is resized.
            form->resize(700, 500);
            QTRY_COMPARE(video->geometry(), QRect(0, 0, 700, 355));
        } else {
            QVERIFY(!video);
        }
    }

    // The dialog offers the name chosen last; cancelling it changes nothing.
    void dialogOffersTheLastNameAndCancelKeepsTheFile()
    {
        open("av.mkv");
        QString offered;
        QTimer::singleShot(200, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    offered = QDir(dialog->directory()).filePath(name->text());
                dialog->reject();
            }
        });
        form->buttonOpen->click();
        QCOMPARE(offered, TestMedia("av.mkv"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + TestMedia("av.mkv"));
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 3);
    }

    // A new file starts at its beginning even when the slider stood beyond
    // the new file's range.
    void newFileStartsAtZero()
    {
        open("v25.mp4");
        form->trackBarProgress->setPosition(25); // a real move: seeks
        QTRY_COMPARE(PositionOf(player()), std::int64_t{2500});
        open("av.mkv");
        QCOMPARE(form->trackBarProgress->maximum(), 2);
        QCOMPARE(form->trackBarProgress->position(), 0);
        QTest::qWait(100);
        QCOMPARE(PositionOf(player()), std::int64_t{0});
    }

    // In a file without video the slider's step is 100 units of 50 ms: 5 s.
    void progressSliderSeeksASoundFile()
    {
        open("tone.ogg"); // 60 s
        TTrackBar* bar = form->trackBarProgress;
        QCOMPARE(bar->maximum(), 12);
        auto shownTime = [this] { return form->panelVideo->status().section(u'\n', 1).section(u' ', 0, 0); };
        bar->setPosition(7);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{700});
        QTRY_COMPARE(shownTime(), QStringLiteral("0:00:35.000"));
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(bar->position(), 8);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{800});
        QTRY_COMPARE(shownTime(), QStringLiteral("0:00:40.000"));
    }

    // The timer's own move of the slider does not seek; every user action on
    // the slider seeks to position x 100.
    void timerFollowsWithoutSeekingUserSeeks()
    {
        open("v25.mp4");
        QVERIFY(SUCCEEDED(player().SetPosition(1234)));
        QTRY_COMPARE_WITH_TIMEOUT(form->trackBarProgress->position(), 12, 2500);
        QTest::qWait(100);
        QCOMPARE(PositionOf(player()), std::int64_t{1234});

        form->trackBarProgress->setFocus();
        QTest::keyClick(form->trackBarProgress, Qt::Key_Right);
        QCOMPARE(form->trackBarProgress->position(), 13);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{1300});

        // A key that cannot move the thumb still seeks to its position,
        // back to the start of the slider's step.
        form->trackBarProgress->setPosition(0);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{0});
        QVERIFY(SUCCEEDED(player().SetPosition(57)));
        QTRY_COMPARE(PositionOf(player()), std::int64_t{57});
        QTest::keyClick(form->trackBarProgress, Qt::Key_Left);
        QCOMPARE(form->trackBarProgress->position(), 0);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{0});
    }

    void endOfStreamStopsAndRewinds()
    {
        open("av.mkv");
        QVERIFY(SUCCEEDED(player().SetPosition(225)));
        form->buttonPlay->click();
        QVERIFY(player().Playing());
        QTRY_VERIFY_WITH_TIMEOUT(!player().Playing(), 5000);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{0});
        QTRY_COMPARE_WITH_TIMEOUT(form->trackBarProgress->position(), 0, 2500);
        // PLAY starts again from the beginning: it is no further on than the
        // time since the click allows.
        QElapsedTimer sincePlay;
        sincePlay.start();
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 5);
        const std::int64_t played = PositionOf(player());
        QVERIFY2(played <= testsupport::MostUnitsIn(sincePlay.elapsed(), 25.0),
                 qPrintable(QStringLiteral("frame %1 after %2 ms").arg(played).arg(sincePlay.elapsed())));
    }

    void transportButtons()
    {
        open("v25.mp4");
        QVERIFY(SUCCEEDED(player().SetPosition(100)));
        form->buttonNext->click();
        QTRY_COMPARE(PositionOf(player()), std::int64_t{101});
        form->buttonPrev->click();
        QTRY_COMPARE(PositionOf(player()), std::int64_t{100});

        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 110);
        form->buttonPause->click();
        QTest::qWait(100);
        const std::int64_t paused = PositionOf(player());
        QTest::qWait(300);
        QCOMPARE(PositionOf(player()), paused);
        // PLAY goes on from there; STOP rewinds.
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > paused + 3);
        form->buttonStop->click();
        QTRY_COMPARE(PositionOf(player()), std::int64_t{0});
        QVERIFY(!player().Playing());
    }

    // The full-screen button takes the picture out of the panel; opening
    // the next file brings it back.
    void fullScreenUntilTheNextFile()
    {
        open("v25.mp4");
        QWidget* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        form->Button2->click();
        QTRY_VERIFY(video->isFullScreen());
        QVERIFY(!VideoOf(form->panelVideo));
        open("av.mkv");
        QTRY_VERIFY(VideoOf(form->panelVideo));
        QCOMPARE(VideoOf(form->panelVideo)->geometry(), form->panelVideo->rect());
    }

    // Closing the full-screen window returns the picture to the panel;
    // closing the main window ends full screen and leaves no window that
    // would keep the program running.
    void fullScreenNeverOutlivesItsOwner()
    {
        open("av.mkv");
        QWidget* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        form->Button2->click();
        QTRY_VERIFY(video->isFullScreen());
        video->close();
        QTRY_COMPARE(VideoOf(form->panelVideo), video);
        QVERIFY(!video->isFullScreen());

        form->Button2->click();
        QTRY_VERIFY(video->isFullScreen());
        form->close();
        QTRY_VERIFY(!video->isVisible());
        // Qt ends the program when no visible window that quits on close is
        // left.
        QStringList keeping;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose))
                keeping << w->metaObject()->className() + QStringLiteral(" ") + w->windowTitle();
        QVERIFY2(keeping.isEmpty(), qPrintable(keeping.join(", ")));
    }

    void factorsChangeTheRate()
    {
        open("v25.mp4");
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 0);
        const auto normal = FramesPlayedIn(player(), 1200);
        form->buttonFast->click();
        QTest::qWait(100);
        const auto fast = FramesPlayedIn(player(), 1200);
        form->buttonSlow->click();
        QTest::qWait(100);
        const auto again = FramesPlayedIn(player(), 1200);
        const QString figures = QString::fromStdString("frames played: " + normal.describe() + ", " +
                                                       fast.describe() + ", " + again.describe());
        // Speeds, not counts: a busy machine stretches some of the waits.
        QVERIFY2(testsupport::PlaysAt(normal, 25.0), qPrintable(figures));
        QVERIFY2(fast.perSecond() > 1.6 * normal.perSecond(), qPrintable(figures));
        QVERIFY2(again.perSecond() < 0.7 * fast.perSecond(), qPrintable(figures));
    }

    // A variable bit rate mp3 that states no length: the first estimate is
    // far off; the scale follows the exact length once it is known, and the
    // thumb stays on what is playing (no seek, no jump).
    void sliderFollowsTheLengthOnceKnown()
    {
        open("vbr.mp3");
        form->buttonPlay->click();
        QTRY_COMPARE(form->trackBarProgress->maximum(), 12); // 60.3 s in steps of 5 s
        QCOMPARE(form->trackBarProgress->position(), 0);
        // About 60.3 s in 50 ms units: the encoder's padding varies a little.
        QVERIFY2(player().Duration() >= 1200 && player().Duration() <= 1210,
                 qPrintable(QString::number(player().Duration())));
        QTRY_VERIFY(PositionOf(player()) > 0);
        QVERIFY(PositionOf(player()) < 100);
    }

    // Speeds beyond what the pipeline plays are refused with the rate kept
    // (at 2^21 GStreamer's sound filters crashed the program); the window
    // says the speed, or why not.
    void rateLimitsThroughTheButtons_data()
    {
        QTest::addColumn<bool>("faster");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("presses");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        const QString refused = QStringLiteral("Speeds from 0.01\u00d7 to 100\u00d7 can be played.");
        QTest::newRow("doubling 21 times") << true << "2" << 21 << 64.0 << refused;
        QTest::newRow("the top") << true << "100" << 1 << 100.0 << QStringLiteral("Speed 100\u00d7");
        QTest::newRow("past the top") << true << "100.01" << 1 << 1.0 << refused;
        QTest::newRow("far past the top") << true << "1e7" << 1 << 1.0 << refused;
        QTest::newRow("the bottom") << false << "100" << 1 << 0.01 << QStringLiteral("Speed 0.01\u00d7");
        QTest::newRow("past the bottom") << false << "100.01" << 1 << 1.0 << refused;
        QTest::newRow("far past the bottom") << false << "1e20" << 1 << 1.0 << refused;
    }

    void rateLimitsThroughTheButtons()
    {
        QFETCH(bool, faster);
        QFETCH(QString, factor);
        QFETCH(int, presses);
        QFETCH(double, rate);
        QFETCH(QString, shown);
        open("av.mkv"); // with sound, which is what crashed
        form->buttonPlay->click();
        (faster ? form->eFasterSpeed : form->eSlowSpeed)->setText(factor);
        for (int i = 0; i < presses; ++i)
            (faster ? form->buttonFast : form->buttonSlow)->click();
        double now = 0;
        QCOMPARE(player().GetRate(now), S_OK);
        QCOMPARE(now, rate);
        auto* video = dynamic_cast<media::VideoWidget*>(VideoOf(form->panelVideo));
        QVERIFY(video);
        QCOMPARE(video->message(), shown);
        // Still playing at that rate.
        QTRY_VERIFY(PositionOf(player()) > 0);
    }

    // An error while playing halts playback where it is and says why, in
    // the error box; the window goes on.
    void errorWhilePlayingIsShown()
    {
        const auto boxes = PlayIntoAFullSoundOutput(*form, [this] { open("av.mkv"); }, 20000);

        QStringList texts;
        for (const SeenBox& box : boxes)
            texts << box.text;
        QVERIFY2(boxes.size() == 1, qPrintable(texts.join(QStringLiteral(" | "))));
        const QString expected = QStringLiteral("Cannot play \"%1\": ").arg(TestMedia("av.mkv"));
        QVERIFY2(boxes.front().text.startsWith(expected), qPrintable(boxes.front().text));
        QVERIFY2(boxes.front().text.contains(QStringLiteral("writ"), Qt::CaseInsensitive), qPrintable(boxes.front().text));
        // Halted, not rewound. The pause the failure asked for takes its
        // own time to settle (a loaded machine may answer the box first):
        // once the position stands still, it stays.
        std::int64_t halted = -1;
        QVERIFY(WaitFor(
            [&] {
                const std::int64_t before = PositionOf(player());
                QTest::qWait(100);
                halted = PositionOf(player());
                return halted == before;
            },
            10000));
        QVERIFY(halted > 0);
        QTest::qWait(300);
        QCOMPARE(PositionOf(player()), halted);
    }

    // A broken time stamp keeps GStreamer waiting for ever while its
    // position runs on past the end: after a while without progress the
    // window halts playback and says so.
    void stalledPlaybackIsAFailure()
    {
        open("stalled.ts");
        const auto boxes = AnswerErrorBoxes([this] {
            form->buttonPlay->click();
            WaitFor([this] { return !player().Playing(); }, 40000);
        });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.front().text,
                 QStringLiteral("Cannot play \"%1\": playback stalled.").arg(TestMedia("stalled.ts")));
    }

    // A download that stopped early: 6 s of a film, then zeros where the
    // rest should be. The slider moved into the zeros asks for a seek that
    // cannot finish: the window answers at once, says so when the seek runs
    // out, and the good part still plays.
    void seekIntoMissingDataAnswersAtOnce()
    {
        // The demuxer estimates such a file's length on a thread of its own;
        // an open that comes first finds none, and no slider to move.
        for (int attempt = 0; attempt < 20; ++attempt) {
            open("tail.ts");
            if (form->trackBarProgress->maximum() > 0)
                break;
        }
        QVERIFY(form->trackBarProgress->maximum() > 0);
        form->buttonPause->click();

        bool answered = false;
        bool answeredFirst = false;
        int shown = 0;
        const auto boxes = AnswerErrorBoxes(
            [&] {
                form->trackBarProgress->setPosition(form->trackBarProgress->maximum() / 2);
                // Taken as soon as the slider's seek has returned.
                QTimer::singleShot(0, form.get(), [&] { answered = true; });
                WaitFor([&] { return shown > 0; }, 30000);
            },
            [&](const SeenBox&) {
                answeredFirst = answered;
                ++shown;
            });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.front().text, QStringLiteral("Cannot play \"%1\": Positioning did not finish within 5 seconds.")
                                         .arg(TestMedia("tail.ts")));
        QVERIFY2(answered && answeredFirst, "the window did not answer while the seek was on its way");

        form->trackBarProgress->setPosition(0);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{0});
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 10);
    }

    // Where playback stands shows over the video for a moment after each
    // change while playing, and stays while paused.
    void whereAmIWhilePlayingAndPaused()
    {
        open("v25.mp4");
        auto* video = static_cast<media::VideoWidget*>(VideoOf(form->panelVideo));
        QVERIFY(video);
        QVERIFY2(video->status().startsWith(QStringLiteral("0:00:00.000 / 0:02:00.000")), qPrintable(video->status()));
        form->buttonPlay->click();
        QVERIFY(!video->status().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(video->status().isEmpty(), 10000);
        QVERIFY(player().Playing());
        form->buttonPause->click();
        const QString paused = video->status();
        QVERIFY2(paused.contains(QStringLiteral(" \u00b7 frame ")), qPrintable(paused));
        // Longer than the moment it shows while playing.
        QTest::qWait(2000);
        QCOMPARE(video->status(), paused);
        // Unchanged, it is no longer read over and over; a step, and the
        // graph's notice that it has settled, show the new frame.
        auto* reading = form->findChild<QTimer*>(QStringLiteral("timerWhereAmI"));
        QVERIFY(reading);
        QTRY_VERIFY(!reading->isActive());
        const int frame = paused.section(QStringLiteral(" \u00b7 frame "), 1).toInt();
        form->buttonNext->click();
        QTRY_VERIFY(video->status() != paused);
        QTRY_VERIFY(!reading->isActive());
        QVERIFY2(video->status().endsWith(QStringLiteral(" \u00b7 frame %1").arg(frame + 1)),
                 qPrintable(video->status()));
    }

    // A file without a picture says over the panel what plays (its tags, or
    // its name) and where, all the time.
    void soundOnlyShowsTitleAndPosition_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("tagged") << "tagged.ogg" << QStringLiteral("Test Choir \u2013 Morning Tone");
        QTest::newRow("untagged") << "tone.ogg" << "tone.ogg";
    }

    void soundOnlyShowsTitleAndPosition()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        open(file);
        const QString caption = form->panelVideo->windowTitle();
        QVERIFY2(form->panelVideo->status().startsWith(title + QStringLiteral("\n0:00:00.000 / ")),
                 qPrintable(form->panelVideo->status()));
        // Playing, it counts whole seconds; paused, it is exact again.
        form->buttonPlay->click();
        QTRY_VERIFY2(form->panelVideo->status().startsWith(title + QStringLiteral("\n0:00:01 / ")),
                     qPrintable(form->panelVideo->status()));
        QVERIFY(!form->panelVideo->status().section(u'\n', 1).contains(u'.'));
        form->buttonPause->click();
        static const QRegularExpression exact(QStringLiteral("\n0:00:0\\d\\.\\d{3} / "));
        QTRY_VERIFY2(form->panelVideo->status().contains(exact), qPrintable(form->panelVideo->status()));
        QVERIFY(form->panelVideo->status().startsWith(title + QLatin1Char('\n')));
        QCOMPARE(form->panelVideo->windowTitle(), caption);
        // The next file with a picture takes the panel's display away.
        open("v25.mp4");
        QCOMPARE(form->panelVideo->status(), QString());
    }

    // Hovering over the progress slider tells the time at that point.
    void sliderTellsTheTimeUnderThePointer()
    {
        open("v25.mp4"); // 3000 frames at 25 a second; the slider counts hundreds
        TTrackBar* bar = form->trackBarProgress;
        const QPoint at(bar->width() * 3 / 4, bar->height() / 2);
        const int position = bar->positionAt(at.x());
        QVERIFY(position > 15 && position < 30);
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        const int seconds = position * 100 / 25;
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("0:%1:%2.000")
                                           .arg(seconds / 60, 2, 10, QChar(u'0'))
                                           .arg(seconds % 60, 2, 10, QChar(u'0')));
        QToolTip::hideText();
    }

    // The panel's context menu lists the file's subtitles and sound
    // tracks; choosing one changes what is drawn or heard, and the checks
    // follow. A file without either has the menus disabled.
    void tracksFromThePanelMenu()
    {
        open("tracks.mkv"); // a grey still, two sound tracks, two subtitles at 1-9 s
        QString checked;
        QCOMPARE(TextsOf(form->menuSubtitles, &checked),
                 (QStringList{"Off", "English (en)", "Track 2 (de)"}));
        QCOMPARE(checked, QStringLiteral("English (en)"));
        QCOMPARE(TextsOf(form->menuAudio, &checked), (QStringList{"Track 1 (en)", "Track 2 (de)"}));
        QCOMPARE(checked, QStringLiteral("Track 1 (en)"));
        QVERIFY(form->menuSubtitles->menuAction()->isEnabled());
        QVERIFY(form->panelVideo->actions().contains(form->menuSubtitles->menuAction()));
        QVERIFY(form->panelVideo->actions().contains(form->menuAudio->menuAction()));

        auto* video = static_cast<media::VideoWidget*>(VideoOf(form->panelVideo));
        QVERIFY(video);
        // The first picture comes before the cues (1 s).
        QTRY_VERIFY(video->painted() > 0 && video->message().isEmpty());
        const QImage before = Grab(video);
        form->trackBarProgress->setPosition(1); // frame 100, 4 s in
        QTRY_COMPARE(PositionOf(player()), std::int64_t{100});
        // Each choice is confirmed in a message at the bottom; the grabs
        // wait until it has gone, and until the new picture is drawn.
        auto choose = [&](QMenu* menu, const QString& text) {
            QAction* action = ActionIn(menu, text);
            QVERIFY2(action, qPrintable(text));
            action->trigger();
            QCOMPARE(video->message(), menu->title() + QStringLiteral(": ") + text);
            QTRY_VERIFY_WITH_TIMEOUT(video->message().isEmpty(), 5000);
            QTRY_COMPARE((TextsOf(menu, &checked), checked), text);
        };
        // The position is there before the picture of frame 100 is painted
        // (on a busy machine, well before): the grab waits for its cue.
        QImage english;
        QTRY_VERIFY2((english = Grab(video), DifferInLowestThird(english, before) > 30),
                     qPrintable(QString::number(DifferInLowestThird(english, before))));
        choose(form->menuSubtitles, "Off");
        QImage off;
        QTRY_VERIFY2((off = Grab(video), DifferInLowestThird(english, off) > 30),
                     qPrintable(QString::number(DifferInLowestThird(english, off))));
        choose(form->menuSubtitles, "Track 2 (de)");
        QImage german;
        QTRY_VERIFY2((german = Grab(video), DifferInLowestThird(german, off) > 30),
                     qPrintable(QString::number(DifferInLowestThird(german, off))));
        QVERIFY2(DifferInLowestThird(german, english) > 30, qPrintable(QString::number(DifferInLowestThird(german, english))));
        QCOMPARE(player().CurrentTrack(TrackKind::Text), 1);

        choose(form->menuAudio, "Track 2 (de)");
        QCOMPARE(player().CurrentTrack(TrackKind::Audio), 1);
        // Playback goes on after the switch.
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 110);

        open("v25.mp4");
        QVERIFY(!form->menuSubtitles->menuAction()->isEnabled());
        QVERIFY(!form->menuAudio->menuAction()->isEnabled());
    }

    // Raised errors reach the error box and the program goes on.
    void factorErrorsShowInTheBox_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("faster");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QString>("shown"); // empty: no box
        QTest::newRow("comma where the separator is a point") << false << true << "2,5"
                                                              << "'2,5' is not a valid floating point value.";
        QTest::newRow("not a number, file open") << true << false << "fast"
                                                 << "'fast' is not a valid floating point value.";
        QTest::newRow("beyond a double") << false << true << "1e309" << "Floating point overflow.";
        QTest::newRow("zero with a file") << true << false << "0" << "Floating point division by zero.";
        QTest::newRow("zero without a file") << false << false << "0" << "";
        QTest::newRow("blanks around a number") << true << true << " 2 " << "";
    }

    void factorErrorsShowInTheBox()
    {
        QFETCH(bool, withFile);
        QFETCH(bool, faster);
        QFETCH(QString, factor);
        QFETCH(QString, shown);
        if (withFile)
            open("v25.mp4");
        QLineEdit* edit = faster ? form->eFasterSpeed : form->eSlowSpeed;
        QPushButton* button = faster ? form->buttonFast : form->buttonSlow;
        edit->setText(factor);
        const auto boxes = AnswerErrorBoxes([&] { button->click(); });
        if (shown.isEmpty()) {
            QCOMPARE(boxes.size(), 0);
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, shown);
            QCOMPARE(boxes[0].caption, ErrorBoxCaption(QFileInfo(QApplication::applicationFilePath()).fileName()));
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        if (withFile) {
            // The program goes on: the file still plays.
            form->buttonPlay->click();
            QTRY_VERIFY(PositionOf(player()) > 3);
        }
    }

    // A file that cannot be opened leaves nothing that claims it is open,
    // and the box says which file and why.
    void failedOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("text") << "text.mp4";
        QTest::newRow("empty") << "empty.mp4";
        QTest::newRow("missing") << "no-such-file.mp4";
        // Cut at half its length, before its index.
        QTest::newRow("truncated") << "cut.mp4";
        // A named pipe would block any reader until a writer comes.
        QTest::newRow("pipe") << "";
    }

    void failedOpen()
    {
        QFETCH(QString, file);
        open("v25.mp4");
        form->trackBarProgress->setPosition(20);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{2000});

        // Every file sits in the media folder: the open dialog, which shows
        // the folder of the last file, then need not list another one while
        // the test types the next name.
        QString path = TestMedia(file);
        if (file.isEmpty()) {
            path = TestMedia(QStringLiteral("pipe-%1.mp4").arg(QCoreApplication::applicationPid()));
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        const auto removePipe = qScopeGuard([&] {
            if (file.isEmpty())
                QFile::remove(path);
        });
        const auto boxes = OpenThroughDialog(*form, path);
        QCOMPARE(boxes.size(), 1);
        // The file, then the reason the media layer gave.
        const QString prefix = QStringLiteral("Cannot open \"%1\": ").arg(path);
        QVERIFY2(boxes[0].text.startsWith(prefix), qPrintable(boxes[0].text));
        const QString reason = boxes[0].text.mid(prefix.size());
        QVERIFY2(reason.size() > 10 && !reason.startsWith(QStringLiteral("error 0x")), qPrintable(reason));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro"));
        QCOMPARE(form->trackBarProgress->position(), 0);
        QCOMPARE(form->panelVideo->windowTitle(), QStringLiteral("Video Non Loaded"));
        QVERIFY(!VideoOf(form->panelVideo));

        // The window goes on: the next file opens and plays.
        open("av.mkv");
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(player()) > 3);
    }

    // The balance slider moved with a file open reaches the player and the
    // graph's balance element, which cuts the opposite channel by the part
    // the balance's hundredths of a decibel take away.
    void balanceSliderReachesTheGraph()
    {
        std::weak_ptr<media::FilterGraph> made;
        ScopedClassRegistration watch(CLSID_FilterGraph, [&made] {
            auto graph = std::make_shared<media::FilterGraph>();
            made = graph;
            return ComPtr<IUnknown>(graph);
        });
        open("av.mkv");
        const auto graph = made.lock();
        QVERIFY(graph && graph->panorama());
        auto panorama = [&graph] {
            float value = -2;
            g_object_get(graph->panorama(), "panorama", &value, nullptr);
            return value;
        };
        QCOMPARE(player().Balance(), 0);
        QCOMPARE(panorama(), 0.0f);

        // As the user moves it: the slider focused, End takes it to the right.
        TTrackBar* bar = form->trackBarBalance;
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_End);
        QCOMPARE(bar->position(), 10000);
        QCOMPARE(player().Balance(), 10000);
        QVERIFY2(std::abs(panorama() - 0.99999f) < 1e-5f, qPrintable(QString::number(panorama())));
        bar->setPosition(-600);
        QCOMPARE(player().Balance(), -600);
        QVERIFY2(std::abs(panorama() + 0.498813f) < 1e-5f, qPrintable(QString::number(panorama())));
        QCOMPARE(player().LastResult(), S_OK);
    }

    // The sliders always show what is heard: what they stand at is applied
    // to every file opened, never reset to full volume.
    void volumeAndBalanceCarryToEachFile()
    {
        form->trackBarVolume->setPosition(-50);
        form->trackBarBalance->setPosition(2500);
        QCOMPARE(player().Volume(), 0); // nothing to apply them to yet
        QCOMPARE(player().Balance(), 0);

        open("av.mkv");
        QCOMPARE(player().Volume(), -5000);
        QCOMPARE(player().Balance(), 2500);
        QCOMPARE(player().LastResult(), S_OK);
        QCOMPARE(form->trackBarVolume->position(), -50);
        QCOMPARE(form->trackBarBalance->position(), 2500);

        form->trackBarVolume->setPosition(-20);
        QCOMPARE(player().Volume(), -2000);
        open("tone.wav");
        QCOMPARE(form->trackBarVolume->position(), -20);
        QCOMPARE(player().Volume(), -2000);
        QCOMPARE(player().LastResult(), S_OK);
    }
};

QTEST_MAIN(PlayerWindowTest)
#include "PlayerWindowTest.moc"
