// Sound and subtitles in step, from the window's keys: the subtitle comes
// later or earlier by the delay, read from the picture the window paints
// (captures never hold subtitles); a change while paused draws the still
// again; the subtitles' size grows the text and is kept for the next
// window; what each key says over the video, and a new file in step again.
#include "FormMain.h"
#include "MediaWindowTests.h"
#include "TimingKeys.h"
#include "UiTestSupport.h"

#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gst/video/video.h>

#include <memory>

namespace {

constexpr std::int64_t kFrameNs = 40'000'000; // cue.mkv: 25 frames a second

// The picture the video window paints now, and where it starts.
struct Shown {
    QImage picture;
    std::int64_t streamNs = -1;
};

Shown ShownNow(media::VideoWidget* video)
{
    const media::FrameSlot::Frame frame = video->currentFrame();
    Shown shown;
    GstVideoInfo info;
    if (!frame.buffer || !gst_video_info_from_caps(&info, frame.caps.get()))
        return shown;
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, frame.buffer.get(), GST_MAP_READ))
        return shown;
    shown.picture = QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)), info.width, info.height,
                           GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0), QImage::Format_RGB32)
                        .copy();
    gst_video_frame_unmap(&mapped);
    shown.streamNs = frame.streamNs;
    return shown;
}

// Pixels that differ clearly (by more than 64 in a colour) in the lowest
// third, where subtitles are drawn; and the rows they lie in.
struct Difference {
    int pixels = 0;
    int rows = 0; // from the first row with one to the last
};

Difference InLowestThird(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return {a.width() * a.height(), a.height()};
    Difference d;
    int first = -1, last = -1;
    for (int y = a.height() * 2 / 3; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                std::abs(qBlue(p) - qBlue(q)) > 64) {
                ++d.pixels;
                if (first < 0)
                    first = y;
                last = y;
            }
        }
    d.rows = first < 0 ? 0 : last - first + 1;
    return d;
}

} // namespace

class TimingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    void open(const QString& name)
    {
        const QString path = TestMedia(name);
        const auto boxes = OpenThroughDialog(*form, path);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + path);
        QVERIFY(video());
        // The first picture of the file as a seek to frame 0 shows it.
        QSignalSpy moves(form.get(), &TMainForm::moved);
        form->SeekToFrame(0);
        QTRY_VERIFY_WITH_TIMEOUT(moves.count() > 0, 10000);
        firstNs = ShownNow(video()).streamNs;
        QVERIFY(firstNs >= 0);
    }

    TVantuPlayer& player() { return form->VantuPlayer1; }
    // Where the file's first picture starts (ns): frames count from it.
    std::int64_t firstNs = -1;
    media::VideoWidget* video() { return static_cast<media::VideoWidget*>(VideoOf(form->panelVideo)); }

    // Waits for the move just asked for to be on screen (the window's
    // notice of it), and for the painted picture to be frame's.
    void settled(QSignalSpy& moves, int before, std::int64_t frame, Shown& shown)
    {
        QTRY_VERIFY_WITH_TIMEOUT(moves.count() > before, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT((shown = ShownNow(video()), std::llabs(shown.streamNs - firstNs - frame * kFrameNs) < kFrameNs / 2),
                                  qPrintable(QStringLiteral("frame %1 asked for, the picture starts at %2 ns")
                                                 .arg(frame)
                                                 .arg(shown.streamNs)),
                                  5000);
    }

    // The picture of frame, sought as the slider seeks.
    Shown at(std::int64_t frame)
    {
        QSignalSpy moves(form.get(), &TMainForm::moved);
        form->SeekToFrame(frame);
        Shown shown;
        settled(moves, 0, frame, shown);
        return shown;
    }

    // Presses key times, each change drawn on the still before the next.
    Shown pressed(Qt::Key key, Qt::KeyboardModifiers modifiers, int times)
    {
        const std::int64_t frame = PositionOf(player());
        Shown shown;
        for (int i = 0; i < times; ++i) {
            QSignalSpy moves(form.get(), &TMainForm::moved);
            QTest::keyClick(form.get(), key, modifiers);
            settled(moves, 0, frame, shown);
            if (QTest::currentTestFailed())
                break;
        }
        return shown;
    }

    static void dump(const Shown& shown, const char* name)
    {
        if (qEnvironmentVariableIsSet("TIMING_DUMP"))
            shown.picture.save(QStringLiteral("/tmp/timing-%1.png").arg(QLatin1String(name)));
    }
    bool hasSubtitle(const Shown& shown, const Shown& none) { return InLowestThird(shown.picture, none.picture).pixels > 30; }

private slots:
    void initTestCase() { QVERIFY2(StartMediaWindowTests(), "test media missing"); }

    void init()
    {
        QSettings().clear();
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
        // A picture large enough for small subtitles to be told apart.
        form->resize(1000, 800);
    }

    void cleanup() { form.reset(); }

    // cue.mkv: one cue at 2-4 s over a grey still. Each frame checked lies
    // at least 5 frames from an edge of the cue as it is shifted.
    void subtitleComesLaterAndEarlierByTheDelay()
    {
        open("cue.mkv");
        QVERIFY(video());
        const Shown none = at(0);
        const Shown cue = at(60); // 2.4 s
        QVERIFY2(hasSubtitle(cue, none), "no subtitle drawn at 2.4 s");
        QVERIFY(!hasSubtitle(at(110), none)); // 4.4 s

        // 1 s later (2.4 s is then before the cue), drawn again where the
        // still stands.
        QCOMPARE(PositionOf(player()), std::int64_t{110});
        at(60);
        Shown shown = pressed(Qt::Key_X, Qt::NoModifier, 10);
        QCOMPARE(video()->message(), QStringLiteral("Subtitle delay: +1000 ms"));
        QCOMPARE(player().SubtitleDelay(), 1000);
        QVERIFY2(!hasSubtitle(shown, none), "the still kept its subtitle");
        // The same cue, at 3-5 s.
        shown = at(110); // 4.4 s
        dump(shown, "later-110");
        dump(cue, "cue");
        QVERIFY2(InLowestThird(shown.picture, cue.picture).pixels < 10, "not the cue at 4.4 s");
        QVERIFY(!hasSubtitle(at(140), none)); // 5.6 s
        QVERIFY(!hasSubtitle(at(45), none));  // 1.8 s

        // 0.5 s earlier than the file has it: 1.5-3.5 s.
        at(95); // 3.8 s
        QVERIFY(hasSubtitle(ShownNow(video()), none));
        shown = pressed(Qt::Key_Z, Qt::NoModifier, 10);
        shown = pressed(Qt::Key_G, Qt::NoModifier, 10);
        QCOMPARE(video()->message(), QStringLiteral("Subtitle delay: -500 ms"));
        QVERIFY2(!hasSubtitle(shown, none), "the still kept its subtitle");
        shown = at(45); // 1.8 s
        QVERIFY2(InLowestThird(shown.picture, cue.picture).pixels < 10, "not the cue at 1.8 s");
        QVERIFY(!hasSubtitle(at(30), none)); // 1.2 s
        // H brings 50 ms back.
        QTest::keyClick(form.get(), Qt::Key_H);
        QCOMPARE(video()->message(), QStringLiteral("Subtitle delay: -450 ms"));

        // Another file opens in step.
        open("cue.mkv");
        QCOMPARE(player().SubtitleDelay(), 0);
        QVERIFY(InLowestThird(at(60).picture, cue.picture).pixels < 10);
        QVERIFY(!hasSubtitle(at(110), none));
    }

    // Larger subtitles are taller text; the size is kept for the next
    // window, which draws them at it from its first picture.
    void subtitleSizeGrowsTheTextAndIsKept()
    {
        open("cue.mkv");
        QVERIFY(video());
        const Shown none = at(0);
        const int normal = InLowestThird(at(60).picture, none.picture).rows;
        QVERIFY2(normal > 3, qPrintable(QString::number(normal)));
        Shown shown = pressed(Qt::Key_Plus, Qt::AltModifier, 10);
        QCOMPARE(video()->message(), QStringLiteral("Subtitle size: 200 %"));
        const int larger = InLowestThird(shown.picture, none.picture).rows;
        QVERIFY2(larger * 10 >= normal * 17, qPrintable(QStringLiteral("%1 rows at 200 %, %2 at 100 %").arg(larger).arg(normal)));
        // Alt+- as far as it goes: 50 %, and no further.
        shown = pressed(Qt::Key_Minus, Qt::AltModifier, 15);
        QCOMPARE(player().SubtitleSize(), 50);
        dump(shown, "size50");
        const int smaller = InLowestThird(shown.picture, none.picture).rows;
        QVERIFY2(smaller > 0 && smaller * 10 <= normal * 7,
                 qPrintable(QStringLiteral("%1 rows at 50 %, %2 at 100 %").arg(smaller).arg(normal)));
        QTest::keyClick(form.get(), Qt::Key_Minus, Qt::AltModifier);
        QCOMPARE(video()->message(), QStringLiteral("Subtitle size: 50 %"));
        shown = pressed(Qt::Key_Equal, Qt::AltModifier, 10);
        QCOMPARE(player().SubtitleSize(), 150);
        const int kept = InLowestThird(shown.picture, none.picture).rows;
        QCOMPARE(QSettings().value(QStringLiteral("subtitles/size")).toInt(), 150);

        // The next window: the same size, from the first picture of the
        // first file.
        form.reset();
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
        form->resize(1000, 800);
        QCOMPARE(player().SubtitleSize(), 150);
        open("cue.mkv");
        const int again = InLowestThird(at(60).picture, none.picture).rows;
        QVERIFY2(std::abs(again - kept) <= 1, qPrintable(QStringLiteral("%1 rows, %2 before").arg(again).arg(kept)));
    }

    // What the sound keys say, with a file and before one; a file without
    // subtitles says why their delay does not change; another file starts
    // in step.
    void soundKeysSayTheDelay()
    {
        QTest::keyClick(form.get(), Qt::Key_K);
        QCOMPARE(player().AudioDelay(), 0);
        open("cue.mkv");
        QVERIFY(video());
        struct Press {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* says;
        };
        const Press presses[] = {
            {Qt::Key_Plus, Qt::ControlModifier, "Sound delay: +100 ms"},
            {Qt::Key_Equal, Qt::ControlModifier, "Sound delay: +200 ms"},
            {Qt::Key_J, Qt::NoModifier, "Sound delay: +150 ms"},
            {Qt::Key_Minus, Qt::ControlModifier, "Sound delay: +50 ms"},
            {Qt::Key_J, Qt::NoModifier, "Sound delay: 0 ms"},
            {Qt::Key_Minus, Qt::ControlModifier, "Sound delay: -100 ms"},
            {Qt::Key_K, Qt::NoModifier, "Sound delay: -50 ms"},
        };
        for (const Press& press : presses) {
            QTest::keyClick(form.get(), press.key, press.modifiers);
            QCOMPARE(video()->message(), QString::fromLatin1(press.says));
        }
        QCOMPARE(player().AudioDelay(), -50);
        // Playback goes on with the sound moved.
        form->buttonPlay->click();
        QTest::keyClick(form.get(), Qt::Key_K);
        QCOMPARE(video()->message(), QStringLiteral("Sound delay: 0 ms"));
        QTest::keyClick(form.get(), Qt::Key_K);
        QTRY_VERIFY(PositionOf(player()) > 50);
        QVERIFY(player().Playing());

        open("av.mkv"); // sound, no subtitles
        QCOMPARE(player().AudioDelay(), 0);
        QTest::keyClick(form.get(), Qt::Key_X);
        QCOMPARE(video()->message(), QStringLiteral("The file has no subtitles."));
        QCOMPARE(player().SubtitleDelay(), 0);
        QTest::keyClick(form.get(), Qt::Key_K);
        QCOMPARE(video()->message(), QStringLiteral("Sound delay: +50 ms"));
    }
};

QTEST_MAIN(TimingTest)
#include "TimingTest.moc"
