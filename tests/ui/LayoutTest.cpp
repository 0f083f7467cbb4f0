// The stored layout of the main window, its anchors, the panel's status
// text, the keyboard and the capture command's ways in, and dragging the
// window, on the real window.
#include "Button.h"
#include "FormMain.h"
#include "Panel.h"
#include "TrackBar.h"
#include "UiTestSupport.h"
#include "WindowQt.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>
#include <QMap>

#include <functional>

namespace {

// One row of the expected layout, compared field by field with the real child widget at the same
// position in the window.
struct Control {
    const char* name;
    // Compared with the class name in the widget's meta object, so a subclass or base class of the
    // named type does not match.
    const char* kind;
    QRect geometry;
    // UTF-8 text. A null pointer skips the caption check, as for the track bars, while "" demands
    // an empty caption, as for the panel.
    const char* caption;
};

// In stored order, at the design client size 555 x 378.
const Control controls[] = {
    {"labelVolume", "QLabel", {331, 270, 35, 13}, "Volume"},
    {"labelBalance", "QLabel", {331, 318, 39, 13}, "Balance"},
    {"panelVideo", "TPanel", {0, 0, 555, 233}, ""},
    {"trackBarProgress", "TTrackBar", {8, 240, 542, 24}, nullptr},
    {"buttonPlay", "QPushButton", {96, 272, 65, 32}, "PLAY"},
    {"buttonPause", "QPushButton", {168, 272, 65, 32}, "PAUSE"},
    {"buttonPrev", "QPushButton", {96, 312, 75, 24}, "Step Prev"},
    {"buttonNext", "QPushButton", {176, 312, 75, 24}, "Step Next"},
    {"buttonOpen", "QPushButton", {16, 272, 73, 32}, "OPEN"},
    {"buttonFast", "QPushButton", {16, 344, 73, 24}, "Faster"},
    {"buttonSlow", "QPushButton", {176, 344, 73, 24}, "Slower"},
    {"trackBarVolume", "TTrackBar", {324, 288, 170, 24}, nullptr},
    {"buttonStop", "QPushButton", {240, 272, 65, 32}, "STOP"},
    {"trackBarBalance", "TTrackBar", {332, 336, 170, 24}, nullptr},
    {"eFasterSpeed", "QLineEdit", {96, 343, 73, 21}, "2"},
    {"eSlowSpeed", "QLineEdit", {256, 343, 73, 21}, "2"},
    {"Button2", "TButton", {16, 311, 75, 25}, "На весь экран"},
    // Not stored: made with the window, at the right end of the progress
    // slider's stored place, which the slider leaves it.
    {"labelTime", "QLabel", {}, ""},
};

// The progress slider's stored place, which it shares with the time beside
// it: the slider from the left, the time to the right, 6 pixels between.
constexpr int kTimeGap = 6;

// Where the slider and the time are when the slider's place is stored.
void CheckSliderAndTime(TMainForm& form, const QRect& stored)
{
    const QRect slider = form.trackBarProgress->geometry();
    const QRect time = form.labelTime->geometry();
    QCOMPARE(slider.left(), stored.left());
    QCOMPARE(slider.top(), stored.top());
    QCOMPARE(slider.height(), stored.height());
    QCOMPARE(time.top(), stored.top());
    QCOMPARE(time.height(), stored.height());
    QCOMPARE(time.right(), stored.right());
    QCOMPARE(time.left(), slider.right() + 1 + kTimeGap);
    // The widest time of a file under ten hours fits, and the slider
    // keeps most of its place.
    QVERIFY(form.labelTime->fontMetrics().horizontalAdvance(QStringLiteral("8:88:88.888 / 8:88:88.888")) <=
            time.width());
    QVERIFY(slider.width() > stored.width() / 2);
}

// Finds the text by trying one widget type after another. QAbstractButton covers both the
// QPushButton and the TButton rows, and a widget of no listed type, such as the panel, falls
// through to its window title.
QString captionOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return w->windowTitle();
}

// Pixels matching colour, and their bounding box.
int countPixels(const QImage& image, const std::function<bool(QColor)>& matches, QRect* bounds = nullptr)
{
    int count = 0;
    // Starts as a null rectangle, which leaves the other operand unchanged when united, so the
    // first match alone defines the box. With no match the caller gets a null rectangle.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (matches(image.pixelColor(x, y))) {
                ++count;
                // Matches at (3,5) and (6,5), for example, give a box 4 wide and 1 high.
                box |= QRect(x, y, 1, 1);
            }
    // Overwritten on every call that passes bounds, so a caller that retries ends up with the box
    // of its last image.
    if (bounds)
        *bounds = box;
    return count;
}

// An exact match without tolerance: a single blended or shaded pixel counts as not gray.
bool isGray(QColor c)
{
    return c.red() == 128 && c.green() == 128 && c.blue() == 128;
}

// Lime text, anti-aliased over gray.
bool isLimeInk(QColor c)
{
    // Pure lime (0,255,0) passes, and so does an even blend with the gray, about (64,192,64). The
    // bare background (128,128,128) fails on the green limit, and very faint edge pixels are
    // dropped as well. Requiring equal red and blue rejects tinted pixels.
    return c.green() > 160 && c.red() == c.blue() && c.green() - c.red() > 60;
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

private slots:
    void init()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    // Destroys the window before the next init. Without this, the assignment there would build the
    // new window while the old one still existed.
    void cleanup() { form.reset(); }

    void controlsAsStored()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro"));
        QCOMPARE(form->size(), QSize(555, 378));
        QCOMPARE(form->minimumSize(), QSize(442, 183));
        QList<QWidget*> children;
        for (QObject* o : form->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                children << w;
        QCOMPARE(children.size(), int(std::size(controls)));
        for (int i = 0; i < int(std::size(controls)); ++i) {
            const Control& c = controls[i];
            QWidget* w = children[i];
            QCOMPARE(w->objectName(), QString::fromLatin1(c.name));
            QCOMPARE(w->metaObject()->className(), c.kind);
            if (w == form->trackBarProgress || w == form->labelTime)
                CheckSliderAndTime(*form, QRect(8, 240, 542, 24));
            else
                QCOMPARE(w->geometry(), c.geometry);
            if (c.caption)
                QCOMPARE(captionOf(w), QString::fromUtf8(c.caption));
        }
        QVERIFY(form->buttonOpen->isDefault());
        QVERIFY(form->Button2->wordWrap());
        QCOMPARE(form->timerRefresh->interval(), 1000);
        QVERIFY(form->timerRefresh->isActive());

        struct Bar { TTrackBar* bar; int minimum, maximum; };
        for (const Bar& b : {Bar{form->trackBarProgress, 0, 10}, Bar{form->trackBarVolume, -100, 0},
                             Bar{form->trackBarBalance, -10000, 10000}}) {
            QCOMPARE(b.bar->minimum(), b.minimum);
            QCOMPARE(b.bar->maximum(), b.maximum);
            QCOMPARE(b.bar->pageStep(), 2);
            QCOMPARE(b.bar->singleStep(), 1);
            QCOMPARE(b.bar->tickPosition(), QSlider::NoTicks);
            QCOMPARE(b.bar->focusPolicy(), Qt::ClickFocus);
        }
    }

    // The sliders show what is heard: the player's full volume and centre
    // balance, which the player itself has not been asked to change.
    void slidersStartAtThePlayersValues()
    {
        // The three zeros mean different things: the start of the progress bar, the top of the
        // volume range and the centre of the balance range.
        QCOMPARE(form->trackBarProgress->position(), 0);
        QCOMPARE(form->trackBarVolume->position(), 0);
        QCOMPARE(form->trackBarBalance->position(), 0);
        QCOMPARE(form->VantuPlayer1.Volume(), 0);
        QCOMPARE(form->VantuPlayer1.Balance(), 0);
        QCOMPARE(form->VantuPlayer1.strVideoLoaded(), std::string("Video Loaded"));
        QCOMPARE(form->VantuPlayer1.strVideoNotLoaded(), std::string("Video Non Loaded"));
    }

    void tabVisitsTheStoredOrderSkippingTrackBarsAndPanel()
    {
        // Not the order of the controls table: buttonOpen stands after buttonNext there, but comes
        // just before buttonPlay in the tab chain. Starting on it, eleven Tabs go once round and
        // end on it again.
        const QStringList expected = {"buttonPlay", "buttonPause", "buttonPrev", "buttonNext", "buttonFast",
                                      "buttonSlow", "buttonStop", "eFasterSpeed", "eSlowSpeed", "Button2",
                                      "buttonOpen"};
        form->buttonOpen->setFocus();
        // Waits until the application reports the focus, since the loop sends its keys to whatever
        // QApplication::focusWidget() returns.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->buttonOpen));
        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    void anchorsKeepDistancesToLeftAndBottom_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger") << QSize(700, 450);
        // Equal to the minimum size that controlsAsStored checks, so the resize is not clamped.
        QTest::newRow("minimum") << QSize(442, 183);
    }

    void anchorsKeepDistancesToLeftAndBottom()
    {
        QFETCH(QSize, size);
        form->resize(size);
        QTRY_COMPARE(form->size(), size);
        const int dx = size.width() - 555;
        const int dy = size.height() - 378;
        for (const Control& c : controls) {
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
            QRect expected = c.geometry.translated(0, dy);
            if (w == form->panelVideo)
                expected = QRect(0, 0, 555 + dx, 233 + dy);
            else if (w == form->trackBarProgress || w == form->labelTime) {
                // The time keeps its distance to the right edge.
                CheckSliderAndTime(*form, QRect(8, 240 + dy, 542 + dx, 24));
                continue;
            }
            QCOMPARE(w->geometry(), expected);
        }
    }

    // Before any file the panel is a gray fill; the status text the player
    // sets is drawn centred in lime.
    void panelDrawsItsStatusTextCentredInLime()
    {
        QImage before = Grab(form->panelVideo);
        // Leaves out the outermost pixel on each side, so the test makes no demand on how the
        // panel's edge is drawn.
        const QRect inside = before.rect().adjusted(1, 1, -1, -1);
        QCOMPARE(countPixels(before.copy(inside), isGray), inside.width() * inside.height());

        // What the player does through the platform's window services.
        SetWindowText(HandleOf(form->panelVideo), "Video Non Loaded");
        InvalidateRect(HandleOf(form->panelVideo), nullptr, false);
        QRect text;
        // Each retry grabs the panel afresh, because the repaint may come later from the event
        // loop. The box in text belongs to the grab that passed.
        QTRY_VERIFY(countPixels(Grab(form->panelVideo), isLimeInk, &text) > 50);
        const QPoint centre = form->panelVideo->rect().center();
        // Two pixels of slack, because the box encloses the visible ink, which need not be
        // symmetrical about the middle of the line.
        QVERIFY2(qAbs(text.center().x() - centre.x()) <= 2 && qAbs(text.center().y() - centre.y()) <= 2,
                 qPrintable(QStringLiteral("text at %1,%2").arg(text.center().x()).arg(text.center().y())));
        QVERIFY(text.height() < 20); // one line
    }

    // S and Ctrl+S reach the capture command from anywhere in the window,
    // the factor edits excepted, where S is typed; so does the panel's
    // context menu.
    void captureCommandWaysIn()
    {
        // The count runs on through the whole test: 1 after S on a button, still 1 after S typed
        // in an edit, 2 after Ctrl+S and 3 after the menu.
        QSignalSpy captures(form->actionSaveFrame, &QAction::triggered);
        QCOMPARE(form->actionSaveFrame->text(), QStringLiteral("Save frame"));

        form->buttonPlay->setFocus();
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        QCOMPARE(captures.size(), 1);

        form->eFasterSpeed->setFocus();
        // Puts the cursor behind the "2" with nothing selected, so the typed letter gives "2s"
        // rather than replacing the text or landing before it.
        form->eFasterSpeed->end(false);
        QTest::keyClick(form->eFasterSpeed, Qt::Key_S);
        QCOMPARE(form->eFasterSpeed->text(), QStringLiteral("2s"));
        QCOMPARE(captures.size(), 1);
        QTest::keyClick(form->eFasterSpeed, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(captures.size(), 2);

        // Queued before the menu is requested, so that it can run even if the menu holds sendEvent
        // in an event loop of its own. If no popup is found it does nothing, and the count below
        // never reaches 3.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("Save frame"))
                    menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = form->panelVideo->rect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, form->panelVideo->mapToGlobal(at));
        QApplication::sendEvent(form->panelVideo, &menuEvent);
        QTRY_COMPARE(captures.size(), 3);
        // Without a file nothing is written and the next capture still
        // tries the first number.
        QCOMPARE(form->captureIndex(), 1);
    }

    // Enter runs the focused button and nothing else; where no button has
    // the focus it clicks the default button, OPEN.
    void enterRunsTheFocusedButtonOnly_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("clicked");
        for (const char* button : {"buttonOpen", "buttonPlay", "buttonPause", "buttonStop", "buttonPrev",
                                   "buttonNext", "buttonFast", "buttonSlow", "Button2"})
            QTest::newRow(button) << button << button;
        // Rows without a focused button expect the default button instead.
        QTest::newRow("faster edit") << "eFasterSpeed" << "buttonOpen";
        QTest::newRow("volume slider") << "trackBarVolume" << "buttonOpen";
    }

    void enterRunsTheFocusedButtonOnly()
    {
        QFETCH(QString, focused);
        QFETCH(QString, clicked);
        QMap<QString, int> clicks;
        for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
            connect(button, &QAbstractButton::clicked, this, [&clicks, button] { ++clicks[button->objectName()]; });
        int dialogs = 0;
        // A repeating timer, because the modal dialog keeps keyClick from returning until it is
        // closed, and the OPEN rows bring it up once for each receiver.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&dialogs] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        });
        answer.start(20);
        auto* target = form->findChild<QWidget*>(focused);
        QVERIFY(target);
        ShowAndActivate(*form);
        // The key reaches the focused control, or the window itself where Qt
        // does not count the window as active (an X server without a window
        // manager sends keys to the window under the pointer).
        for (QWidget* receiver : {target, static_cast<QWidget*>(form.get())}) {
            // Both tallies restart for each receiver, so the expected counts hold for one key
            // press.
            clicks.clear();
            dialogs = 0;
            target->setFocus();
            // Asks the window for its own focus widget, which is set even when the window is not
            // active. QApplication::focusWidget() would be null then.
            QTRY_COMPARE(form->focusWidget(), target);
            QTest::keyClick(receiver, Qt::Key_Return);
            QTest::qWait(100); // a second action would come from the event queue
            // Comparing the whole map also catches a click on a second button, which would add
            // another key, and a double click, which would give 2.
            QCOMPARE(clicks, (QMap<QString, int>{{clicked, 1}}));
            QCOMPARE(dialogs, clicked == "buttonOpen" ? 1 : 0);
        }
    }

    // A drag from a free spot between the controls moves the window, one
    // from a control does not. Where the display server moves windows for
    // their clients (a window manager's move, a Wayland compositor) the
    // window asks it to; an X server without a window manager (as here)
    // offers none, and the window follows the pointer itself. A Wayland
    // compositor alone places windows: there nothing may move the window
    // when it does not (headless weston has no pointer to move it with), and
    // Qt must not be told of a place the compositor never gave it.
    void dragMovesTheWindowFromAFreeSpot_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<bool>("free");
        QTest::newRow("free spot") << QPoint(520, 300) << true;
        QTest::newRow("label") << QPoint(331 + 10, 270 + 6) << false;
        QTest::newRow("panel") << QPoint(200, 100) << false;
    }

    void dragMovesTheWindowFromAFreeSpot()
    {
        QFETCH(QPoint, from);
        QFETCH(bool, free);
        QCOMPARE(form->childAt(from) == nullptr, free);
        const bool follows = free && !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
        const QPoint before = form->pos();
        const QPoint start = form->mapToGlobal(from);
        // The pointer as it moves over the screen, whatever the window does.
        auto moveTo = [this](QPoint global) { QTest::mouseMove(form.get(), form->mapFromGlobal(global)); };
        QWidget* pressed = form->childAt(from) ? form->childAt(from) : form.get();
        QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, pressed->mapFromGlobal(start));
        for (int step = 1; step <= 4; ++step)
            moveTo(start + QPoint(15, 10) * step);
        QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, form->mapFromGlobal(start + QPoint(60, 40)));
        QApplication::processEvents();
        QCOMPARE(form->pos(), follows ? before + QPoint(60, 40) : before);
        // Released, the window stays where it is.
        moveTo(start + QPoint(90, 70));
        QApplication::processEvents();
        QCOMPARE(form->pos(), follows ? before + QPoint(60, 40) : before);
    }

    // Enter outside the buttons clicks the default button, OPEN.
    void enterClicksOpen()
    {
        bool dialogShown = false;
        // Must be queued before the key press: the dialog's own event loop runs it, and rejecting
        // the dialog lets keyClick return.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                dialog->reject();
            }
        });
        form->eSlowSpeed->setFocus();
        QTest::keyClick(form->eSlowSpeed, Qt::Key_Return);
        // Checked at once without retrying, as the dialog has been opened and closed by the time
        // keyClick returns.
        QVERIFY(dialogShown);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro")); // cancelling changes nothing
    }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
