// What the window offers while a file is watched, on the real window and
// player: the bar over the full-screen picture (shown with the pointer,
// hidden with it, its slider seeking), the time beside the progress slider,
// the wheel over the picture and Ctrl+Right / Ctrl+Left, and the head of
// the picture's context menu.
#include "Button.h"
#include "FormMain.h"
#include "FullScreenBar.h"
#include "MediaWindowTests.h"
#include "Panel.h"
#include "TrackBar.h"
#include "UiTestSupport.h"
#include "VideoWidget.h"
#include "Watching.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Records the bar's showing and hiding, in order.
class ShownWatch : public QObject {
public:
    explicit ShownWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~ShownWatch() override
    {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::Show)
            seen << QStringLiteral("shown");
        else if (watched == widget_ && event->type() == QEvent::Hide)
            seen << QStringLiteral("hidden");
        return false;
    }

private:
    QPointer<QWidget> widget_;
};

// Whole notches of the wheel from the display server, over the middle of
// a widget: up for a positive count (X's buttons 4 and 5); false where
// xdotool failed.
bool Notches(QWidget* over, int count)
{
    const QPoint at = over->mapToGlobal(over->rect().center());
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                   QString::number(at.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                   QString::number(std::abs(count)), count > 0 ? QStringLiteral("4") : QStringLiteral("5")});
    return xdotool.waitForFinished(20000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A turn of less than a notch (a fine wheel, a touchpad), given to a widget.
void Turn(QWidget* to, int angle)
{
    const QPointF at = QPointF(to->rect().center());
    QWheelEvent wheel(at, to->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(to, &wheel);
}

} // namespace

class WatchingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    TVantuPlayer& player() { return form->VantuPlayer1; }

    void open(const QString& name)
    {
        const QString path = TestMedia(name);
        const auto boxes = OpenThroughDialog(*form, path);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + path);
    }

    media::VideoWidget* enterFullScreen()
    {
        media::VideoWidget* video = VideoOf(form->panelVideo);
        if (!video)
            return nullptr;
        form->Button2->click();
        if (!WaitFor([video] {
                return video->isFullScreen() && video->isActiveWindow() &&
                       video->geometry() == video->screen()->geometry();
            }, 5000))
            return nullptr;
        return video;
    }

    // What the tooltip says at slider position p, and the length after it.
    QString expectedTime(std::int64_t AFrame)
    {
        std::string played;
        std::string length;
        player().DescribeTime(AFrame, played);
        player().DescribeTime(player().Duration(), length);
        return QString::fromStdString(played) + QStringLiteral(" / ") + QString::fromStdString(length);
    }

    // Opens the panel's context menu and chooses the entry text; returns
    // the entries it offered, in order (a separator as "-").
    QStringList choose(const QString& text)
    {
        QStringList offered;
        QTimer::singleShot(0, [&offered, text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions()) {
                offered << (a->isSeparator() ? QStringLiteral("-") : a->text());
                if (a->text() == text)
                    menu->setActiveAction(a);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = form->panelVideo->rect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, form->panelVideo->mapToGlobal(at));
        QApplication::sendEvent(form->panelVideo, &menuEvent);
        return offered;
    }

private slots:
    void initTestCase() { QVERIFY2(StartMediaWindowTests(), "test media missing"); }

    void init()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup() { form.reset(); }

    // Full screen, the bar lies over the bottom of the picture while the
    // pointer is shown and goes with it; the window's own controls stay
    // where they were; out of full screen the bar is nowhere.
    void barComesAndGoesWithThePointer()
    {
        open("v25.mp4");
        const QRect sliderBefore = form->trackBarProgress->geometry();
        TFullScreenBar* bar = form->Watching().Bar();
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        ShownWatch watch(bar);
        media::VideoWidget* video = enterFullScreen();
        QVERIFY(video);
        QCOMPARE(video->controlBar(), bar);
        QCOMPARE(bar->parentWidget(), video);
        // Shown as full screen starts, with the pointer; hidden with it.
        QTRY_VERIFY_WITH_TIMEOUT(watch.seen.size() >= 2, 20000);
        QCOMPARE(watch.seen.mid(0, 2), (QStringList{"shown", "hidden"}));
        QCOMPARE(video->cursor().shape(), Qt::BlankCursor);
        watch.seen.clear();
        // A move away from the bar shows it again, across the bottom.
        QTest::mouseMove(video, video->rect().center() + QPoint(9, 4));
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(0, video->height() - bar->height(), video->width(), bar->height()));
        QVERIFY(video->cursor().shape() != Qt::BlankCursor);
        // The time it shows is the window's.
        QTRY_COMPARE(bar->labelTime->text(), form->labelTime->text());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 20000);
        QCOMPARE(watch.seen, (QStringList{"shown", "hidden"}));
        QCOMPARE(video->cursor().shape(), Qt::BlankCursor);

        // Moves over the bar show it as well; resting there, it goes too.
        watch.seen.clear();
        QTest::mouseMove(video, QPoint(video->width() / 2, video->height() - bar->height() / 2));
        QTRY_VERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 20000);
        QCOMPARE(watch.seen, (QStringList{"shown", "hidden"}));

        // While its slider's thumb is held (a drag, whose moves are the
        // slider's alone) it stays, and so does the pointer; let go, it
        // goes as before.
        watch.seen.clear();
        QTest::mouseMove(video, video->rect().center() + QPoint(2, 9));
        QTRY_VERIFY(bar->isVisible());
        TTrackBar* seek = bar->trackBarSeek;
        QStyleOptionSlider option;
        option.initFrom(seek);
        option.minimum = seek->minimum();
        option.maximum = seek->maximum();
        option.sliderPosition = seek->position();
        option.sliderValue = seek->position();
        option.orientation = Qt::Horizontal;
        const QPoint thumb =
            seek->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, seek).center();
        QTest::mousePress(seek, Qt::LeftButton, Qt::NoModifier, thumb);
        QVERIFY(seek->isSliderDown());
        QTest::qWait(3 * media::VideoWidget::kCursorIdleMs);
        QVERIFY(bar->isVisible());
        QVERIFY(video->cursor().shape() != Qt::BlankCursor);
        QTest::mouseRelease(seek, Qt::LeftButton, Qt::NoModifier, thumb);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 20000);
        QCOMPARE(watch.seen, (QStringList{"shown", "hidden"}));

        // The window's controls are as they were.
        QCOMPARE(form->trackBarProgress->parentWidget(), form.get());
        QCOMPARE(form->trackBarProgress->geometry(), sliderBefore);
        QCOMPARE(form->buttonPlay->parentWidget(), form.get());

        QTest::keyClick(video, Qt::Key_Escape);
        QTRY_VERIFY(!video->isFullScreen());
        QVERIFY(!bar->isVisible());
        QVERIFY(bar->parentWidget() != video);
        // Moves inside the window show no bar.
        QTest::mouseMove(video, video->rect().center() + QPoint(3, 3));
        QTest::qWait(100);
        QVERIFY(!bar->isVisible());
    }

    // The bar's slider seeks as the window's progress slider does: to its
    // step's first frame; the window's slider follows. Its play / pause
    // button runs Space's command.
    void barSliderSeeksAndButtonPlays()
    {
        open("v25.mp4"); // 3000 frames at 25 a second
        media::VideoWidget* video = enterFullScreen();
        QVERIFY(video);
        TFullScreenBar* bar = form->Watching().Bar();
        QTest::mouseMove(video, video->rect().center() + QPoint(5, 5));
        QTRY_VERIFY(bar->isVisible());
        TTrackBar* seek = bar->trackBarSeek;
        QCOMPARE(seek->maximum(), form->trackBarProgress->maximum());
        QCOMPARE(seek->position(), 0);
        // A click on the channel to the right moves the thumb by the style's
        // rule; whatever it moved to is sought.
        const QPoint at(seek->width() * 3 / 4, seek->height() / 2);
        QTest::mouseMove(seek, at);
        QTest::mouseClick(seek, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(seek->position() > 0);
        const std::int64_t target = std::int64_t{seek->position()} * TMainForm::kProgressUnitsPerStep;
        QTRY_COMPARE(PositionOf(player()), target);
        QCOMPARE(form->trackBarProgress->position(), seek->position());
        QTRY_COMPARE(form->labelTime->text(), expectedTime(target));
        QTRY_COMPARE(bar->labelTime->text(), expectedTime(target));

        QCOMPARE(bar->buttonPlayPause->text(), QStringLiteral("Play"));
        QTest::mouseClick(bar->buttonPlayPause, Qt::LeftButton);
        QVERIFY(player().Playing());
        QTRY_COMPARE(bar->buttonPlayPause->text(), QStringLiteral("Pause"));
        // Playing, the bar's slider follows playback.
        QTest::mouseMove(video, video->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(PositionOf(player()) >= target + 100, 20000);
        QTest::mouseMove(video, video->rect().center() + QPoint(4, 4));
        QTRY_VERIFY(bar->isVisible() && seek->position() > target / TMainForm::kProgressUnitsPerStep);
        QTest::mouseClick(bar->buttonPlayPause, Qt::LeftButton);
        QVERIFY(!player().Playing());
        QTRY_COMPARE(bar->buttonPlayPause->text(), QStringLiteral("Play"));
        // The keyboard stayed with the picture.
        QVERIFY(video->hasFocus());
    }

    // The time beside the slider: as the tooltip says it, after a seek at
    // once and exactly; while playing it moves on by itself, read a few
    // times a second; paused it is exact again and no longer read.
    void timeBesideTheSlider()
    {
        QLabel* label = form->findChild<QLabel*>(QStringLiteral("labelTime"));
        QVERIFY(label);
        QCOMPARE(label, form->labelTime);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QString());
        // Beside the slider, to its right, within the slider's stored span.
        const QRect slider = form->trackBarProgress->geometry();
        QVERIFY(label->geometry().left() > slider.right());
        QCOMPARE(label->geometry().right(), 549);
        QCOMPARE(label->geometry().top(), slider.top());
        QVERIFY(label->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.000 / 0:02:00.000")) <=
                label->width());

        open("v25.mp4");
        QCOMPARE(label->text(), QStringLiteral("0:00:00.000 / 0:02:00.000"));
        auto* timer = form->Watching().findChild<QTimer*>(QStringLiteral("timerTime"));
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        form->trackBarProgress->setPosition(7); // frame 700, 28 s in
        QTRY_COMPARE(PositionOf(player()), std::int64_t{700});
        QTRY_COMPARE(label->text(), QStringLiteral("0:00:28.000 / 0:02:00.000"));
        QCOMPARE(label->text().section(u' ', 0, 0), form->trackBarProgress->hoverText(7));

        form->buttonPlay->click();
        // Read again once playing is announced.
        QTRY_VERIFY(timer->isActive());
        QStringList seen{label->text()};
        // At least three readings while it plays, each later than the last.
        while (seen.size() < 4) {
            QTRY_VERIFY_WITH_TIMEOUT(label->text() != seen.last(), 20000);
            QVERIFY2(label->text() > seen.last(), qPrintable(label->text() + " after " + seen.last()));
            QVERIFY(label->text().endsWith(QStringLiteral(" / 0:02:00.000")));
            seen << label->text();
        }
        form->buttonPause->click();
        QTRY_VERIFY(!timer->isActive());
        QTRY_COMPARE(label->text(), expectedTime(PositionOf(player())));
        // A step while paused is shown once on screen.
        const std::int64_t paused = PositionOf(player());
        form->buttonNext->click();
        QTRY_COMPARE(PositionOf(player()), paused + 1);
        QTRY_COMPARE(label->text(), expectedTime(paused + 1));
        QVERIFY(!timer->isActive());
    }

    // The wheel over the picture seeks 5 s a notch, forward up (half notches
    // add up), in the window and full screen; Ctrl+Right / Ctrl+Left a
    // minute, holding at the start. v25.mp4 stands paused at frame 1000.
    void wheelAndMinuteKeys_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("expected");
        for (bool full : {false, true}) {
            const QString where = full ? QStringLiteral("full: ") : QStringLiteral("window: ");
            QTest::newRow(qPrintable(where + "wheel up")) << full << "notches 1" << qint64(1125);
            QTest::newRow(qPrintable(where + "wheel down two notches")) << full << "notches -2" << qint64(750);
            QTest::newRow(qPrintable(where + "two half notches")) << full << "turn 60 60" << qint64(1125);
            QTest::newRow(qPrintable(where + "a half notch")) << full << "turn -60" << qint64(1000);
            QTest::newRow(qPrintable(where + "Ctrl+Right")) << full << "Ctrl+Right" << qint64(2500);
            QTest::newRow(qPrintable(where + "Ctrl+Left to the start")) << full << "Ctrl+Left" << qint64(0);
            QTest::newRow(qPrintable(where + "Ctrl+Right twice to the last frame"))
                << full << "Ctrl+Right Ctrl+Right" << qint64(2999);
        }
    }

    void wheelAndMinuteKeys()
    {
        QFETCH(bool, full);
        QFETCH(QString, input);
        QFETCH(qint64, expected);
        open("v25.mp4");
        QVERIFY(SUCCEEDED(player().SetPosition(1000)));
        QTRY_COMPARE(PositionOf(player()), std::int64_t{1000});
        media::VideoWidget* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        QWidget* target = form->buttonPause;
        if (full) {
            QVERIFY(enterFullScreen() == video);
            target = video;
        } else {
            form->buttonPause->setFocus();
        }
        const QStringList steps = input.split(u' ');
        if (steps.front() == QStringLiteral("notches")) {
            QVERIFY(Notches(video, steps[1].toInt()));
        } else if (steps.front() == QStringLiteral("turn")) {
            // Inside the window the picture leaves the wheel to the panel;
            // full screen it hands the wheel over itself.
            for (qsizetype i = 1; i < steps.size(); ++i)
                Turn(full ? static_cast<QWidget*>(video) : form->panelVideo, steps[i].toInt());
        } else {
            for (const QString& key : steps)
                QTest::keyClick(target, key == QStringLiteral("Ctrl+Right") ? Qt::Key_Right : Qt::Key_Left,
                                Qt::ControlModifier);
        }
        QTRY_COMPARE(PositionOf(player()), std::int64_t(expected));
        // Nothing more follows (a move not yet asked would come by now: the
        // label shows what was asked last, once it is on screen).
        QTest::qWait(200);
        QCOMPARE(PositionOf(player()), std::int64_t(expected));
        QTRY_COMPARE(form->labelTime->text(), expectedTime(expected));
        QVERIFY(!player().Playing());
        QCOMPARE(video->isFullScreen(), full);
    }

    // The picture's context menu begins with Open… and Play / Pause, before
    // what it held; each runs its command.
    void contextMenuOpensAndPlays()
    {
        // Without a file Play / Pause has nothing to act on.
        QVERIFY(!form->Watching().actionMenuPlayPause->isEnabled());
        open("v25.mp4");
        QStringList offered = choose(QStringLiteral("Play"));
        QVERIFY2(offered.mid(0, 4) == (QStringList{QStringLiteral("Open\u2026"), "Play", "-", "Save frame"}),
                 qPrintable(offered.join(" | ")));
        QVERIFY(offered.contains(QStringLiteral("Recent files")));
        QTRY_VERIFY(player().Playing());
        offered = choose(QStringLiteral("Pause"));
        QCOMPARE(offered.value(1), QStringLiteral("Pause"));
        QTRY_VERIFY(!player().Playing());

        // Open…: the open dialog, as OPEN; the file chosen opens.
        const QString other = TestMedia(QStringLiteral("v25.webm"));
        bool dialogSeen = false;
        QTimer chooser;
        chooser.setInterval(10);
        connect(&chooser, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialogSeen || !dialog || !dialog->isVisible())
                return;
            dialogSeen = true;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(other);
            QTest::keyClick(name, Qt::Key_Return);
        });
        chooser.start();
        const auto boxes = AnswerErrorBoxes([&] { choose(QStringLiteral("Open\u2026")); });
        chooser.stop();
        QVERIFY(boxes.isEmpty());
        QVERIFY(dialogSeen);
        QTRY_COMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + other);
        QCOMPARE(form->labelTime->text().left(14), QStringLiteral("0:00:00.000 / "));
    }
};

QTEST_MAIN(WatchingTest)
#include "WatchingTest.moc"
