// The A-B loop in the real window: L three times sets A, then B, then
// clears the loop; each press says so over the picture, the progress slider
// marks A and B, the position display says "A-B loop" while a loop is set,
// and playing with a loop set goes back to A. A second press before A takes
// the two in order, one on A itself is refused with A kept, and another
// file starts without a loop.
#include "FormMain.h"
#include "LoopMarks.h"
#include "MediaWindowTests.h"
#include "TrackBar.h"
#include "UiTestSupport.h"

#include <QTest>

class LoopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    TVantuPlayer& player() { return form->VantuPlayer1; }
    media::VideoWidget* video() { return VideoOf(form->panelVideo); }

    void open(const QString& name)
    {
        const auto boxes = OpenThroughDialog(*form, TestMedia(name));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        form->buttonPauseClick(form.get());
        QVERIFY(video());
        // The keys are the window's again once the dialog has given the
        // focus back.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Paused on frame n, its picture painted.
    void standAt(std::int64_t n)
    {
        form->SeekToFrame(n);
        QVERIFY(WaitFor([&] { return PositionOf(player()) == n && !player().Playing(); }, 10000));
    }

    void pressL() { QTest::keyClick(form.get(), Qt::Key_L); }

    // The slider's pixels across the stretch from slider position a to b,
    // on the groove's middle row.
    QList<QRgb> bandPixels(int a, int b)
    {
        const QImage image = Grab(form->trackBarProgress);
        QList<QRgb> row;
        const int y = image.height() / 2;
        for (int x = form->trackBarProgress->pointOf(a) + 3; x < form->trackBarProgress->pointOf(b) - 3; x += 4)
            row << image.pixel(x, y);
        return row;
    }

private slots:
    void initTestCase() { QVERIFY2(StartMediaWindowTests(), "test media missing"); }

    void init()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup() { form.reset(); }

    // v25.mp4: 25 frames a second, 3000 frames, 100 frames a slider step.
    void threePresses()
    {
        open(QStringLiteral("v25.mp4"));
        TTrackBar* slider = form->trackBarProgress;
        standAt(1000);
        const QList<QRgb> bare = bandPixels(10, 15);
        QVERIFY(!bare.isEmpty());

        pressL();
        QCOMPARE(video()->message(), QStringLiteral("Loop A: 0:00:40.000"));
        QCOMPARE(slider->LoopStart(), 10);
        QCOMPARE(slider->LoopEnd(), -1);
        QCOMPARE(player().LoopA(), 1000);
        QVERIFY(!player().LoopSet());
        QVERIFY(!video()->status().contains(QStringLiteral("A-B loop")));

        standAt(1500);
        pressL();
        QCOMPARE(video()->message(), QStringLiteral("A-B loop: 0:00:40.000 \u2013 0:01:00.000"));
        QCOMPARE(slider->LoopStart(), 10);
        QCOMPARE(slider->LoopEnd(), 15);
        QVERIFY(player().LoopSet());
        // Not playing, the picture on screen stays.
        QCOMPARE(PositionOf(player()), 1500);
        QTRY_VERIFY(video()->status().endsWith(QStringLiteral(" \u00b7 A-B loop")));
        // The stretch between the marks is drawn: every pixel along it
        // differs from the bare slider's.
        const QList<QRgb> marked = bandPixels(10, 15);
        QCOMPARE(marked.size(), bare.size());
        for (qsizetype i = 0; i < marked.size(); ++i)
            QVERIFY2(marked[i] != bare[i], qPrintable(QString::number(i)));

        // Played from B, the next picture is A's and playback stays inside.
        form->buttonPlayClick(form.get());
        QVERIFY(WaitFor([&] {
            const std::int64_t at = PositionOf(player());
            return at >= 1000 && at < 1500;
        }, 10000));
        form->buttonPauseClick(form.get());
        QVERIFY(PositionOf(player()) >= 1000 && PositionOf(player()) <= 1500);

        pressL();
        QCOMPARE(video()->message(), QStringLiteral("Loop off"));
        QCOMPARE(slider->LoopStart(), -1);
        QCOMPARE(slider->LoopEnd(), -1);
        QVERIFY(!player().LoopSet());
        QTRY_VERIFY(!video()->status().isEmpty() && !video()->status().contains(QStringLiteral("A-B loop")));
        standAt(1000); // the thumb where it stood for the bare slider
        QCOMPARE(bandPixels(10, 15), bare);
    }

    void orderAndRefusal()
    {
        open(QStringLiteral("v25.mp4"));
        TTrackBar* slider = form->trackBarProgress;
        standAt(1500);
        pressL();
        // B on A's own frame: refused, A kept.
        pressL();
        QCOMPARE(video()->message(), QStringLiteral("Loop B must differ from A."));
        QCOMPARE(player().LoopA(), 1500);
        QVERIFY(!player().LoopSet());
        QCOMPARE(slider->LoopStart(), 15);
        // Before A: the two in order.
        standAt(1000);
        pressL();
        QCOMPARE(video()->message(), QStringLiteral("A-B loop: 0:00:40.000 \u2013 0:01:00.000"));
        QCOMPARE(player().LoopA(), 1000);
        QCOMPARE(player().LoopB(), 1500);
        QCOMPARE(slider->LoopStart(), 10);
        QCOMPARE(slider->LoopEnd(), 15);

        // Another file starts without a loop, and L starts over with A.
        open(QStringLiteral("v25.webm"));
        QVERIFY(!player().LoopSet());
        QCOMPARE(player().LoopA(), -1);
        QCOMPARE(slider->LoopStart(), -1);
        standAt(200);
        pressL();
        QCOMPARE(player().LoopA(), 200);
        QCOMPARE(video()->message(), QStringLiteral("Loop A: 0:00:08.000"));
    }
};

QTEST_MAIN(LoopTest)
#include "LoopTest.moc"
