// Chapters in the real window on the generated files: the Chapters menu
// (titles, starts, the one playing checked, choosing one), PgDown and PgUp,
// each landing on the chapter's first frame as ffprobe lists the file's
// pictures, the marks on the progress slider, and the title in the position
// text; a file without chapters offers none, and the keys leave it be.
#include "Button.h"
#include "ChapterMenu.h"
#include "FormMain.h"
#include "MediaWindowTests.h"
#include "TrackBar.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The pictures' start times of the video, as ffprobe finds them.
std::vector<double> PictureTimes(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-select_streams"),
                                            QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                            QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
                                            QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(60000);
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double t = line.split(',').front().trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The first picture that starts at or after a chapter's start (seconds),
// from the file's own picture times, not from the player's arithmetic.
int FirstPictureFrom(const std::vector<double>& pictures, double seconds)
{
    return int(std::lower_bound(pictures.begin(), pictures.end(), seconds - 0.0005) - pictures.begin());
}

// Which picture a shown frame is: the one its stream time starts.
int PictureAt(const std::vector<double>& pictures, double seconds)
{
    return int(std::upper_bound(pictures.begin(), pictures.end(), seconds + 0.0005) - pictures.begin()) - 1;
}

// As tests/fixtures/make-media writes the chaptered files.
const std::vector<double> kStarts{0.0, 2.37, 5.48, 8.0};

} // namespace

class ChaptersWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    std::vector<double> pictures;
    QList<SeenBox> boxes;
    // The video window of the open file, in the panel or full screen.
    QPointer<media::VideoWidget> video;

    TVantuPlayer& player() { return form->VantuPlayer1; }
    QMenu* chapterMenu() { return form->findChild<QMenu*>(QStringLiteral("menuChapters")); }

    void open(const QString& name)
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
        const QString path = TestMedia(name);
        boxes = AnswerErrorBoxes([&] { form->Guarded([&] { form->OpenChosenFile(path); }); });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        // The chaptered files hold 250 pictures.
        if (name.startsWith(QStringLiteral("chapters."))) {
            pictures = PictureTimes(path);
            QCOMPARE(pictures.size(), std::size_t(250));
        }
        video = VideoOf(form->panelVideo);
        QVERIFY(video);
        // Paused on the first picture, as the keys find a file after a
        // stop.
        form->buttonPauseClick(form.get());
    }

    void key(Qt::Key AKey)
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->buttonPlay->setFocus();
        boxes += AnswerErrorBoxes([&] { QTest::keyClick(form->buttonPlay, AKey); });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
    }

    // The picture on screen is picture n of the file, and the player names
    // frame n; the position text over it names the chapter.
    void expectShown(int n, const QString& title)
    {
        int shown = -1;
        std::int64_t position = -1;
        const bool agree = WaitFor(
            [&] {
                if (!video || !video->currentFrame().buffer)
                    return false;
                shown = PictureAt(pictures, video->currentFrame().streamNs / 1e9);
                position = PositionOf(player());
                return shown == n && position == n;
            },
            10000);
        QVERIFY2(agree, qPrintable(QStringLiteral("picture %1 shown, frame %2 named, %3 expected")
                                       .arg(shown)
                                       .arg(position)
                                       .arg(n)));
        QTRY_VERIFY2(video->status().endsWith(QStringLiteral(" \u00b7 ") + title), qPrintable(video->status()));
    }

    void seek(int frame)
    {
        form->SeekToFrame(frame);
        expectShown(frame, form->ChapterMenu()->TitleNow());
    }

private slots:
    void initTestCase() { QVERIFY2(StartMediaWindowTests(), "test media missing"); }
    void cleanup() { form.reset(); }
    void cleanupTestCase() { CoUninitialize(); }

    void keysLandOnTheFirstFrame_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Matroska") << QStringLiteral("chapters.mkv");
        QTest::newRow("MP4") << QStringLiteral("chapters.mp4");
    }
    void keysLandOnTheFirstFrame()
    {
        QFETCH(QString, file);
        open(file);
        std::vector<int> first;
        for (double start : kStarts)
            first.push_back(FirstPictureFrom(pictures, start));
        QCOMPARE(first, (std::vector<int>{0, 60, 137, 200}));

        expectShown(0, QStringLiteral("Opening"));
        key(Qt::Key_PageDown);
        expectShown(first[1], QStringLiteral("Middle Part"));
        key(Qt::Key_PageDown);
        expectShown(first[2], QStringLiteral("Last Words"));
        key(Qt::Key_PageDown);
        expectShown(first[3], QStringLiteral("Chapter 4"));
        // No chapter after the last: it stays, and says so.
        key(Qt::Key_PageDown);
        QTRY_COMPARE(video->message(), QStringLiteral("No next chapter"));
        expectShown(first[3], QStringLiteral("Chapter 4"));
        // At a chapter's start, back is the one before.
        key(Qt::Key_PageUp);
        expectShown(first[2], QStringLiteral("Last Words"));
        // 2 s and more into a chapter, back is its own start; less, the one
        // before.
        seek(first[2] + 50);
        key(Qt::Key_PageUp);
        expectShown(first[2], QStringLiteral("Last Words"));
        seek(first[2] + 49);
        key(Qt::Key_PageUp);
        expectShown(first[1], QStringLiteral("Middle Part"));
        key(Qt::Key_PageUp);
        expectShown(0, QStringLiteral("Opening"));
        key(Qt::Key_PageUp);
        QTRY_COMPARE(video->message(), QStringLiteral("No previous chapter"));
        expectShown(0, QStringLiteral("Opening"));
        // While playing too: the key lands on the chapter and playing goes on.
        form->buttonPlayClick(form.get());
        key(Qt::Key_PageDown);
        QVERIFY(player().Playing());
        form->buttonPauseClick(form.get());
        QTRY_VERIFY(PositionOf(player()) >= first[1]);
    }

    // The keys are the window's in full screen too, where the video window
    // has the keyboard.
    void keysInFullScreen()
    {
        open(QStringLiteral("chapters.mkv"));
        form->Button2->click();
        QTRY_VERIFY(video->isFullScreen() && video->isActiveWindow() && video->hasFocus());
        boxes = AnswerErrorBoxes([&] { QTest::keyClick(video, Qt::Key_PageDown); });
        QVERIFY(boxes.isEmpty());
        expectShown(60, QStringLiteral("Middle Part"));
        boxes = AnswerErrorBoxes([&] { QTest::keyClick(video, Qt::Key_PageUp); });
        QVERIFY(boxes.isEmpty());
        expectShown(0, QStringLiteral("Opening"));
        QVERIFY(video->isFullScreen());
    }

    void menuListsChecksAndJumps_data() { keysLandOnTheFirstFrame_data(); }
    void menuListsChecksAndJumps()
    {
        QFETCH(QString, file);
        open(file);
        QMenu* menu = chapterMenu();
        QVERIFY(menu);
        QVERIFY(form->panelVideo->actions().contains(menu->menuAction()));
        QVERIFY(menu->menuAction()->isEnabled());
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("Opening\t0:00:00.000"), QStringLiteral("Middle Part\t0:00:02.400"),
                                     QStringLiteral("Last Words\t0:00:05.480"), QStringLiteral("Chapter 4\t0:00:08.000")}));

        // Opened where it stands: the chapter playing is checked.
        for (const auto& [frame, chapter] :
             {std::pair{59, 0}, std::pair{60, 1}, std::pair{220, 3}, std::pair{136, 1}}) {
            seek(frame);
            menu->popup(form->panelVideo->mapToGlobal(QPoint(10, 10)));
            QTRY_VERIFY(menu->isVisible());
            int checked = -1;
            for (qsizetype i = 0; i < menu->actions().size(); ++i)
                if (menu->actions()[i]->isChecked())
                    checked = int(i);
            menu->hide();
            QCOMPARE(checked, chapter);
        }

        // Choosing one goes to its first frame, from after it and before it.
        menu->actions()[2]->trigger();
        expectShown(137, QStringLiteral("Last Words"));
        QTRY_COMPARE(video->message(), QStringLiteral("Chapter 3/4: Last Words"));
        menu->actions()[1]->trigger();
        expectShown(60, QStringLiteral("Middle Part"));
        menu->actions()[3]->trigger();
        expectShown(200, QStringLiteral("Chapter 4"));
    }

    // The marks stand where the chapters start along the slider, and are
    // drawn there: where the file without chapters shows a plain groove,
    // the chaptered one differs at each mark and nowhere far from them.
    void marksOnTheSlider()
    {
        open(QStringLiteral("chapters.mkv"));
        TTrackBar* slider = form->trackBarProgress;
        QCOMPARE(slider->ChapterMarks(), (QList<double>{0.0, 0.6, 1.37, 2.0}));
        QCOMPARE(slider->position(), 0);
        const QImage marked = Grab(slider);
        QList<int> xs;
        for (double mark : slider->ChapterMarks())
            if (mark > 0)
                xs << slider->MarkX(mark);
        const int thumbEnd = slider->MarkX(0.25);

        open(QStringLiteral("v25.mp4"));
        QVERIFY(form->trackBarProgress->ChapterMarks().isEmpty());
        QCOMPARE(form->trackBarProgress->position(), 0);
        const QImage plain = Grab(form->trackBarProgress);
        QCOMPARE(plain.size(), marked.size());
        auto columnDiffers = [&](int x) {
            for (int y = 0; y < plain.height(); ++y)
                if (plain.pixel(x, y) != marked.pixel(x, y))
                    return true;
            return false;
        };
        for (int x : xs)
            QVERIFY2(columnDiffers(x), qPrintable(QStringLiteral("no mark at %1").arg(x)));
        // Away from the marks and from the thumb (at the start) the bar is
        // the same. (The first window has gone: its numbers were kept.)
        for (int x = thumbEnd; x < plain.width() - 4; ++x) {
            const bool nearMark = std::any_of(xs.begin(), xs.end(), [x](int m) { return std::abs(x - m) <= 3; });
            if (!nearMark)
                QVERIFY2(!columnDiffers(x), qPrintable(QStringLiteral("drawn at %1").arg(x)));
        }
    }

    // A file without chapters: an empty, disabled menu, no marks, no title
    // after the position; the keys say so and move nothing.
    void fileWithoutChapters()
    {
        open(QStringLiteral("v25.mp4"));
        QMenu* menu = chapterMenu();
        QVERIFY(menu);
        QVERIFY(menu->actions().isEmpty());
        QVERIFY(!menu->menuAction()->isEnabled());
        QVERIFY(form->trackBarProgress->ChapterMarks().isEmpty());
        form->SeekToFrame(100);
        QTRY_COMPARE(PositionOf(player()), std::int64_t(100));
        for (Qt::Key k : {Qt::Key_PageDown, Qt::Key_PageUp}) {
            key(k);
            QTRY_COMPARE(video->message(), QStringLiteral("This file has no chapters."));
            QCOMPARE(PositionOf(player()), std::int64_t(100));
        }
        QTRY_VERIFY(video->status().contains(QStringLiteral("frame 100")));
        QVERIFY(!video->status().contains(QStringLiteral("Chapter")));
    }
};

QTEST_MAIN(ChaptersWindowTest)
#include "ChaptersWindowTest.moc"
