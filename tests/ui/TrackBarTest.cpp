// The track bar's change notification: from the program only on a real
// move, from the user on every scroll notification.
#include "TrackBar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

// Every test function and data row gets a new bar from init(), which also hooks up the recorder.
// Setup moves can raise events of their own, so tests clear seen after placing the bar and count
// only what follows.
class TrackBarTest : public QObject {
    Q_OBJECT

    struct Recorder {
        QList<int> positions; // the position each change event saw
    };

    std::unique_ptr<TTrackBar> bar;
    Recorder seen;

    // Rebuilds the option the style needs from the bar's getters, then asks the style for the
    // handle's rectangle. The result is in the bar's own coordinates, which QTest's mouse calls
    // also take.
    QRect thumb() const
    {
        QStyleOptionSlider option;
        option.initFrom(bar.get());
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar.get());
    }

private slots:
    void init()
    {
        bar = std::make_unique<TTrackBar>();
        bar->resize(542, 24);
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
        seen = {};
        // The position is read while the event is being raised, so a change raised before the
        // position was updated would record the old value. With the bar as context, the connection
        // ends when cleanup() destroys it.
        connect(bar.get(), &TTrackBar::change, bar.get(), [this] { seen.positions << bar->position(); });
    }

    void cleanup() { bar.reset(); }

    void storedSettings()
    {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->position(), 0);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 2);
        QCOMPARE(bar->tickPosition(), QSlider::NoTicks);
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        // A bit test, so Qt::StrongFocus, which includes the tab bit, would fail here too, while
        // Qt::ClickFocus would pass.
        QVERIFY(!(bar->focusPolicy() & Qt::TabFocus));
    }

    void programChangesRaiseOnlyRealMoves_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("argument");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("changes");
        QTest::newRow("position moves") << 3 << "position" << 7 << 7 << 10 << 1;
        QTest::newRow("same position") << 3 << "position" << 3 << 3 << 10 << 0;
        QTest::newRow("beyond the range is clamped") << 3 << "position" << 50 << 10 << 10 << 1;
        QTest::newRow("clamped to where it is") << 10 << "position" << 50 << 10 << 10 << 0;
        // The bar stands at 8 when the maximum drops to 5, so it is moved to 5, and that counts as
        // one real move.
        QTest::newRow("maximum below the position pulls it in") << 8 << "max" << 5 << 5 << 5 << 1;
        QTest::newRow("maximum above the position") << 8 << "max" << 30 << 8 << 30 << 0;
        // -1 lies below the minimum of 0, so both the maximum of 10 and the position must stay as
        // they were.
        QTest::newRow("maximum below the minimum is ignored") << 8 << "max" << -1 << 8 << 10 << 0;
    }

    void programChangesRaiseOnlyRealMoves()
    {
        QFETCH(int, start);
        QFETCH(QString, call);
        QFETCH(int, argument);
        QFETCH(int, position);
        QFETCH(int, maximum);
        QFETCH(int, changes);
        bar->setPosition(start);
        // Going from 0 to a start of 3 is itself a real move; without this reset its event would
        // be added to the count.
        seen = {};
        if (call == "position")
            bar->setPosition(argument);
        else
            bar->setMax(argument);
        QCOMPARE(bar->position(), position);
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(seen.positions.size(), changes);
    }

    // A click on the channel pages once when pressed and notifies again when
    // released; a key notifies when pressed and when released. Each
    // notification raises the event, moved or not.
    void userActionsRaiseOnEveryNotification()
    {
        bar->setPosition(4);
        seen = {};
        const QPoint rightOfThumb(thumb().right() + 40, bar->height() / 2);
        QTest::mousePress(bar.get(), Qt::LeftButton, {}, rightOfThumb);
        // A click on the channel moves by pageStep, not to the pointer: 4 + 2 = 6.
        QCOMPARE(seen.positions, QList<int>{6});
        QTest::mouseRelease(bar.get(), Qt::LeftButton, {}, rightOfThumb);
        QCOMPARE(seen.positions, (QList<int>{6, 6}));

        seen = {};
        bar->setFocus();
        QTest::keyClick(bar.get(), Qt::Key_Right);
        // One single step from 6 gives 7. The press makes the move, so the release sees 7 as well.
        QCOMPARE(seen.positions, (QList<int>{7, 7}));

        // At the end of the range the key moves nothing and still notifies.
        bar->setPosition(10);
        seen = {};
        QTest::keyClick(bar.get(), Qt::Key_End);
        QCOMPARE(seen.positions, (QList<int>{10, 10}));
    }

    void dragNotifiesEachStepTheDropAndTheEnd()
    {
        bar->setPosition(0);
        seen = {};
        const QPoint start = thumb().center();
        // The thumb travels the bar's width less its own, split over the ten steps of the default
        // range. With a thumb 12 wide that would be (542 - 12) / 10 = 53 pixels a step.
        const double pixelsPerStep = double(bar->width() - thumb().width()) / 10;
        QTest::mousePress(bar.get(), Qt::LeftButton, {}, start);
        // Taken as a baseline, so the test holds whether or not the press on the thumb notifies.
        const int atPress = seen.positions.size();
        QList<int> moves;
        for (int step = 1; step <= 3; ++step) {
            // Each target is measured from the start point, so rounding does not add up from step
            // to step.
            QTest::mouseMove(bar.get(), start + QPoint(qRound(step * pixelsPerStep), 0));
            moves << bar->position();
        }
        QCOMPARE(moves, (QList<int>{1, 2, 3}));
        QCOMPARE(seen.positions.size(), atPress + 3);
        QTest::mouseRelease(bar.get(), Qt::LeftButton, {}, start + QPoint(qRound(3 * pixelsPerStep), 0));
        // Three moves plus two notifications from the release, both at 3 because the pointer did
        // not move again.
        QCOMPARE(seen.positions.size(), atPress + 5);
        QCOMPARE(seen.positions.mid(atPress), (QList<int>{1, 2, 3, 3, 3}));
    }
};

QTEST_MAIN(TrackBarTest)
#include "TrackBarTest.moc"
