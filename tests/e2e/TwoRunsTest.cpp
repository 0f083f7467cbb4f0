// What the built program keeps from one run to the next, over real runs with
// the same settings and state folders (temporary, each slot's own): where a
// long file was stopped (the same frame, said over the video; Home to the
// start; what is not kept; forgotten at the end; --start-over; a changed
// file; a state file that cannot be used), and the volume, mute and
// balance. Each run is driven through the trace's commands and real X
// input, and read through its trace and log.
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef TOVARO_PROGRAM
#error TOVARO_PROGRAM must name the built program
#endif

// A step that may have failed the test: the slot goes no further.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

// film.mp4: 1600 frames at 5 a second (5 min 20 s). Frame 617 starts at
// 2:03.4.
constexpr int kKept = 617;
const QString kKeptText = QStringLiteral("Resumed at 0:02:03 \u2014 Home: from the start");

QString Media(const QString& name)
{
    return QString::fromStdString(testsupport::MediaPath(name.toStdString()));
}

} // namespace

class TwoRunsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;

    QString state(const QString& name = QStringLiteral("tovaro/positions.json")) const
    {
        return folder->filePath(QStringLiteral("state/") + name);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder->filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("TOVARO_TRACE"), QStringLiteral("1"));
        env.remove(QStringLiteral("TOVARO_DEBUG"));
        return env;
    }

    // A run with its window and no file yet, its log on.
    std::unique_ptr<TracedRun> start(const QStringList& arguments = {})
    {
        auto run = std::make_unique<TracedRun>(environment());
        run->start(QStringLiteral(TOVARO_PROGRAM), QStringList{QStringLiteral("--verbose")} + arguments);
        return run;
    }

    // Opens file as OPEN does (not playing) and checks where it stands:
    // at frame resumedAt, said over the video, or (-1) at its beginning
    // with nothing said.
    void open(TracedRun& run, const QString& file, int resumedAt)
    {
        run.send(QStringLiteral("open ") + file);
        QVERIFY2(run.waitFor(QStringLiteral("opened ") + file), qPrintable(run.text));
        if (resumedAt >= 0) {
            QVERIFY2(run.waitFor(QStringLiteral("resume-done %1").arg(resumedAt)), qPrintable(run.text));
            QVERIFY2(run.text.contains(QStringLiteral("message: Resumed at ")), qPrintable(run.text));
            return;
        }
        // From frame 0 one step goes to frame 1.
        run.send(QStringLiteral("step"));
        QVERIFY2(run.waitFor(QStringLiteral("step-done 1")), qPrintable(run.text));
        QVERIFY2(!run.text.contains(QStringLiteral("Resumed at")), qPrintable(run.text));
        QVERIFY2(!run.events().join(u'\n').contains(QStringLiteral("resume-done")), qPrintable(run.text));
    }

    void seek(TracedRun& run, int frame)
    {
        run.send(QStringLiteral("seek-frame %1").arg(frame));
        QVERIFY2(run.waitFor(QStringLiteral("seek-done %1").arg(frame)), qPrintable(run.text));
    }

    // Q: the run ends well, having shown no error box.
    void quit(TracedRun& run)
    {
        run.send(QStringLiteral("quit"));
        QVERIFY2(run.waitForExit(), qPrintable(run.text));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(!run.text.contains(QStringLiteral("error box:")), qPrintable(run.text));
    }

    // A run that opens file, stops it at frame and quits.
    void stopAt(const QString& file, int frame, int resumedAt = -1)
    {
        const auto run = start();
        STEP(open(*run, file, resumedAt));
        STEP(seek(*run, frame));
        quit(*run);
    }

    // The window of the run with file open, given the keyboard.
    QString focusWindow(const QString& file)
    {
        const QString window = FindWindow(u'^' + QRegularExpression::escape(QStringLiteral("Tovaro: ") + file) + u'$');
        if (!window.isEmpty())
            Xdotool({"windowfocus", "--sync", window});
        return window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!Xdotool({"version"}).isEmpty(), "xdotool is needed");
        QVERIFY2(QFile::exists(Media("film.mp4")), "test media missing");
    }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    void cleanup() { folder.reset(); }

    // Stopped at a frame, the next run starts on that frame and says so;
    // Home goes to the start, and a file closed there starts there next
    // time.
    void resumesOnTheSameFrame()
    {
        const QString film = Media("film.mp4");
        STEP(stopAt(film, kKept));
        QVERIFY(QFile::exists(state()));

        const auto run = start();
        STEP(open(*run, film, kKept));
        QVERIFY2(run->text.contains(QStringLiteral("message: ") + kKeptText), qPrintable(run->text));
        QVERIFY(!focusWindow(film).isEmpty());
        Xdotool({"key", "Home"});
        QVERIFY2(run->waitFor(QStringLiteral("seek-done 0")), qPrintable(run->text));
        STEP(quit(*run));

        const auto again = start();
        STEP(open(*again, film, -1));
        quit(*again);
    }

    // Closed within its first minute or its last 5 %, a file starts from
    // its beginning next time, what was kept for it forgotten; a file
    // shorter than 5 minutes always does, and nothing is written for it.
    void whatIsNotKept_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("keptBefore");
        QTest::newRow("the first minute") << "film.mp4" << 250 << true;   // 0:50
        QTest::newRow("the last 5 %") << "film.mp4" << 1560 << true;      // 5:12 of 5:20
        QTest::newRow("a file of 2 minutes") << "v25.mp4" << 2000 << false; // 1:20
    }

    void whatIsNotKept()
    {
        QFETCH(QString, file);
        QFETCH(int, frame);
        QFETCH(bool, keptBefore);
        const QString path = Media(file);
        if (keptBefore)
            STEP(stopAt(path, kKept));
        STEP(stopAt(path, frame, keptBefore ? kKept : -1));
        if (!keptBefore)
            QVERIFY(!QFileInfo::exists(state()));
        const auto run = start();
        STEP(open(*run, path, -1));
        quit(*run);
    }

    // Played to its end, a file starts from its beginning next time, even
    // where the run never got to close it.
    void forgottenAtTheEnd()
    {
        const QString film = Media("film.mp4");
        STEP(stopAt(film, kKept));
        {
            const auto run = start();
            STEP(open(*run, film, kKept));
            STEP(seek(*run, 1590));
            run->send(QStringLiteral("play"));
            QVERIFY2(run->waitFor(QStringLiteral("played to the end, forgotten"), false), qPrintable(run->text));
            run->process.kill();
            QVERIFY(run->waitForExit());
        }
        const auto run = start();
        STEP(open(*run, film, -1));
        quit(*run);
    }

    // --start-over starts every file of its run at the beginning; where the
    // run closes it is kept all the same.
    void startOverIgnoresWhatIsKept()
    {
        const QString film = Media("film.mp4");
        STEP(stopAt(film, kKept));
        {
            const auto run = start({QStringLiteral("--start-over")});
            STEP(open(*run, film, -1));
            QVERIFY2(run->text.contains(QStringLiteral("(--start-over)")), qPrintable(run->text));
            STEP(seek(*run, 700));
            STEP(quit(*run));
        }
        const auto run = start();
        STEP(open(*run, film, 700));
        QVERIFY2(run->text.contains(QStringLiteral("message: Resumed at 0:02:20 \u2014 Home: from the start")),
                 qPrintable(run->text));
        quit(*run);
    }

    // A file changed since it was stopped (here its modification time) is
    // another file: it starts from its beginning.
    void aChangedFileStartsFromItsBeginning()
    {
        const QString film = folder->filePath(QStringLiteral("film.mp4"));
        QVERIFY(QFile::copy(Media("film.mp4"), film));
        STEP(stopAt(film, kKept));
        QFile file(film);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(3600),
                                 QFileDevice::FileModificationTime));
        file.close();
        const auto run = start();
        STEP(open(*run, film, -1));
        QVERIFY2(run->text.contains(QStringLiteral("has changed since it was stopped")), qPrintable(run->text));
        quit(*run);
    }

    // A state file that is damaged, or cannot be read or written, never
    // keeps a file from playing: a damaged one is replaced, and one that
    // cannot be written is said once as a warning.
    void aBadStateFileDoesNotStopPlayback_data()
    {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<bool>("kept");
        QTest::newRow("damaged") << "damaged" << true;
        QTest::newRow("a folder in the file's place") << "folder" << false;
        QTest::newRow("a file in the folder's place") << "file" << false;
    }

    void aBadStateFileDoesNotStopPlayback()
    {
        QFETCH(QString, inTheWay);
        QFETCH(bool, kept);
        const QString film = Media("film.mp4");
        QVERIFY(QDir().mkpath(state(QStringLiteral("tovaro"))));
        if (inTheWay == "folder") {
            QVERIFY(QDir().mkpath(state()));
        } else {
            const QString path = inTheWay == "file" ? state(QStringLiteral("tovaro")) : state();
            if (inTheWay == "file")
                QVERIFY(QDir().rmdir(path));
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write("{\"files\": [{\"path\": \"/a\", \"size\": 1, \"mod");
        }
        {
            const auto run = start();
            STEP(open(*run, film, -1));
            STEP(seek(*run, kKept));
            STEP(quit(*run));
            QCOMPARE(run->text.count(QStringLiteral("cannot be kept in")), kept ? 0 : 1);
        }
        const auto run = start();
        STEP(open(*run, film, kept ? kKept : -1));
        quit(*run);
    }

    // Down and M in one run (and the balance slider set with the middle
    // button, which puts it where it is pressed): the next run starts
    // there, and plays its file so.
    void soundIsKept()
    {
        const QString clip = Media("av.mkv");
        QString balance;
        {
            const auto run = start();
            STEP(open(*run, clip, -1));
            const QString window = focusWindow(clip);
            QVERIFY(!window.isEmpty());
            Xdotool({"key", "Down", "Down", "Down", "Down", "m"});
            QVERIFY2(run->waitFor(QStringLiteral("sound kept: volume -2000 (muted), balance 0"), false),
                     qPrintable(run->text));
            const QPoint slider = WindowPosition(window) + QPoint(332 + 130, 336 + 12);
            Xdotool({"mousemove", "--sync", QString::number(slider.x()), QString::number(slider.y())});
            Xdotool({"click", "2"});
            const QRegularExpression moved(QStringLiteral("sound kept: volume -2000 \\(muted\\), balance ([1-9][0-9]*)$"),
                                           QRegularExpression::MultilineOption);
            while (balance.isEmpty() && run->waitFor(QStringLiteral("sound kept:"), false))
                balance = moved.match(run->text).captured(1);
            QVERIFY2(!balance.isEmpty(), qPrintable(run->text));
            STEP(quit(*run));
        }
        const auto run = start();
        QVERIFY2(run->waitFor(QStringLiteral("sound at start: volume -2000 (muted), balance ") + balance, false),
                 qPrintable(run->text));
        STEP(open(*run, clip, -1));
        QVERIFY2(run->text.contains(QStringLiteral("plays at volume -2000 (muted), balance ") + balance),
                 qPrintable(run->text));
        QVERIFY(!focusWindow(clip).isEmpty());
        // M brings back the kept volume.
        Xdotool({"key", "m"});
        QVERIFY2(run->waitFor(QStringLiteral("message: Volume 80 %"), false), qPrintable(run->text));
        quit(*run);
    }
};

QTEST_MAIN(TwoRunsTest)
#include "TwoRunsTest.moc"
