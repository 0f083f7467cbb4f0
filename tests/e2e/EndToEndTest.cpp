// The built program driven as a user drives it, with real X input
// (xdotool) on a real X server: open a file through the dialog, play it,
// watch the picture move, save a frame with S, and drag the window; and
// the command line: --help, --version, wrong options, "--", files in turn;
// the trace's commands, and the frame they saved against ffmpeg's. Under a
// Wayland compositor (own-wayland), the slots that need no X input, and the
// desktop entry the compositor is told the window belongs to.
#include "TestPictures.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <vector>

#ifndef TOVARO_PROGRAM
#error TOVARO_PROGRAM must name the built program
#endif
#ifndef TOVARO_DESKTOP_ENTRY
#error TOVARO_DESKTOP_ENTRY must name the desktop entry in the source tree
#endif

namespace {

// The capture of a 320x240 test file: the whole decoded frame as a 24-bit
// bitmap with nothing after the pixels.
void ExpectWholeFrameBitmap(const QString& path)
{
    QFile bitmap(path);
    QVERIFY(bitmap.open(QIODevice::ReadOnly));
    const QByteArray data = bitmap.readAll();
    QVERIFY(data.size() >= 54 && data.startsWith("BM"));
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    QCOMPARE(qFromLittleEndian<qint32>(p + 18), 320);
    QCOMPARE(qFromLittleEndian<qint32>(p + 22), 240);
    QCOMPARE(qFromLittleEndian<quint16>(p + 28), quint16(24));
    QCOMPARE(data.size(), 54 + 320 * 3 * 240);
}

QImage GrabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Share of pixels that differ clearly between two grabs of one area.
double ChangedShare(const QImage& a, const QImage& b)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 60)
                ++changed;
        }
    return double(changed) / (a.width() * a.height());
}

// Share of pixels of the panel's own gray: what is not covered by video.
double GrayShare(const QImage& image)
{
    int gray = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(128, 128, 128))
                ++gray;
    return double(gray) / (image.width() * image.height());
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString copy;
    QProcess program;
    bool started = false; // the program was started and not stopped since
    QString window;

    QString media() const { return QString::fromStdString(testsupport::MediaDir()); }
    // Real X input reaches windows on an X server only.
    static bool underX() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

    // The program's settings and state stay in the test's folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
        return env;
    }
    QProcessEnvironment environmentWith(const QString& name, const QString& value) const
    {
        QProcessEnvironment env = environment();
        env.insert(name, value);
        return env;
    }

    struct Run {
        int status = -1;
        QString out;
        QString err;
    };

    // Runs the program to its end (it must end by itself within 10 s).
    Run runToEnd(const QStringList& arguments)
    {
        QProcess run;
        run.setProcessEnvironment(environment());
        run.start(copy, arguments);
        Run result;
        if (!run.waitForFinished(10000)) {
            run.kill();
            run.waitForFinished();
            return result;
        }
        if (run.exitStatus() == QProcess::NormalExit)
            result.status = run.exitCode();
        result.out = QString::fromLocal8Bit(run.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(run.readAllStandardError());
        return result;
    }

    void start(const QStringList& arguments, const QString& workingDirectory, const QString& caption)
    {
        QVERIFY2(!Xdotool({"version"}).isEmpty(), "xdotool is needed");
        program.setProgram(copy);
        program.setArguments(arguments);
        program.setWorkingDirectory(workingDirectory);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setProcessEnvironment(environment());
        program.start();
        QVERIFY(program.waitForStarted());
        started = true;
        window = FindWindow(u'^' + QRegularExpression::escape(caption) + u'$');
        QVERIFY2(!window.isEmpty(), "the window did not show");
    }

    void stop()
    {
        // Stopped already, or never started.
        if (!started)
            return;
        started = false;
        // A program that died on its own under the test (a crash, or a
        // sanitizer stopping it) fails it, whatever the steps saw.
        QVERIFY2(program.state() == QProcess::Running, "the program ended by itself");
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
        }
    }

    // The picture in the panel is there and moves.
    void checkPicturePlays()
    {
        const QRect panel(at(0, 0), QSize(555, 233));
        QImage first;
        const bool shown = testsupport::ProcessEventsUntil([&] {
            first = GrabScreen(panel);
            return GrayShare(first) < 0.2;
        }, 5000);
        QVERIFY2(shown, "no picture in the panel");
        QImage later;
        double changed = 0;
        testsupport::ProcessEventsUntil([&] {
            later = GrabScreen(panel);
            changed = ChangedShare(first, later);
            return changed > 0.05;
        }, 5000);
        QVERIFY2(GrayShare(later) < 0.2, "no picture in the panel");
        QVERIFY2(changed > 0.05, qPrintable(QStringLiteral("%1 % of the picture changed").arg(changed * 100)));
    }

    // Client-area points of the stored layout.
    QPoint at(int x, int y) const { return WindowPosition(window) + QPoint(x, y); }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // A copy of the program in a folder of its own: captures land next
        // to the program. Its name is not the program's: what the desktop
        // knows the window by must not come from the file name.
        copy = folder.filePath(QStringLiteral("player-under-test"));
        QVERIFY(QFile::copy(QStringLiteral(TOVARO_PROGRAM), copy));
        // The open dialog starts in the media folder, as after a file was
        // opened from there in an earlier run: a user types the name alone.
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("config/tovaro"))));
        QFile settings(folder.filePath(QStringLiteral("config/tovaro/tovaro.conf")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[open]\nlastFolder=" + QFile::encodeName(media()) + "\n");
        settings.close();
        if (underX())
            start({}, folder.path(), QStringLiteral("Tovaro"));
    }

    void cleanupTestCase() { stop(); }

    void openPlayAndCapture()
    {
        if (!underX())
            QSKIP("driven with X input");
        const QString path = media() + QStringLiteral("/av.mkv");
        QVERIFY(QFile::exists(path));

        Click(at(16 + 36, 272 + 16)); // OPEN
        const QString dialog = FindWindow(QStringLiteral("^Open$"));
        QVERIFY2(!dialog.isEmpty(), "the open dialog did not show");
        Xdotool({"windowfocus", "--sync", dialog});
        Xdotool({"type", "--delay", "5", QStringLiteral("av.mkv")});
        Xdotool({"key", "Return"});
        QVERIFY2(!FindWindow(QStringLiteral("^Tovaro: ") + QRegularExpression::escape(path) + u'$').isEmpty(),
                 "the caption does not name the file");

        Click(at(96 + 32, 272 + 16)); // PLAY
        checkPicturePlays();

        Xdotool({"key", "s"});
        const QString capture = folder.filePath(QStringLiteral("cap1.bmp"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(capture), 5000);
        ExpectWholeFrameBitmap(capture);
    }

    // A drag from the free client area moves the window; one that starts on
    // a control does not.
    void dragTheWindow()
    {
        if (!underX())
            QSKIP("driven with X input");
        const QPoint before = WindowPosition(window);
        Xdotool({"mousemove", "--sync", QString::number(before.x() + 520), QString::number(before.y() + 300)});
        Xdotool({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step)
            Xdotool({"mousemove", "--sync", QString::number(before.x() + 520 + 15 * step),
                     QString::number(before.y() + 300 + 10 * step)});
        Xdotool({"mouseup", "1"});
        QTRY_COMPARE(WindowPosition(window), before + QPoint(60, 40));

        const QPoint moved = WindowPosition(window);
        const QPoint onLabel = moved + QPoint(331 + 10, 270 + 6); // labelVolume
        Xdotool({"mousemove", "--sync", QString::number(onLabel.x()), QString::number(onLabel.y())});
        Xdotool({"mousedown", "1"});
        Xdotool({"mousemove", "--sync", QString::number(onLabel.x() + 50), QString::number(onLabel.y() + 30)});
        Xdotool({"mouseup", "1"});
        QTest::qWait(200);
        QCOMPARE(WindowPosition(window), moved);
    }

    // tovaro FILE opens the file, named from the working folder, and plays.
    void fileOnTheCommandLinePlays()
    {
        stop();
        start({QStringLiteral("av.mkv")}, media(), QStringLiteral("Tovaro: ") + media() + QStringLiteral("/av.mkv"));
        checkPicturePlays();
    }

    void helpAndVersionGoToStandardOutput()
    {
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Run help = runToEnd({option, QStringLiteral("some.mkv")});
            QCOMPARE(help.status, 0);
            QVERIFY2(help.out.startsWith(QStringLiteral("Usage: tovaro [OPTION]... [--] [FILE]...\n")),
                     qPrintable(help.out));
            QVERIFY(help.out.contains(QStringLiteral("--verbose")));
            QCOMPARE(help.err, QString());
        }
        const Run version = runToEnd({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        // The project's version, as CMake states it.
        QCOMPARE(version.out, QStringLiteral("tovaro ") + QString::fromLatin1(TOVARO_VERSION) + u'\n');
        QCOMPARE(version.err, QString());
    }

    void unknownOptionIsAnError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("long") << QStringList{"--bogus"} << "tovaro: unknown option '--bogus'\n";
        QTest::newRow("short, after a file") << QStringList{"av.mkv", "-x"} << "tovaro: unknown option '-x'\n";
        QTest::newRow("qt option without its value") << QStringList{"-platform"}
                                                     << "tovaro: option '-platform' needs a value\n";
    }

    void unknownOptionIsAnError()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const Run run = runToEnd(arguments);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith(said), qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("--help")));
    }

    // A file named like a Qt option, after "--": opened as a file, never
    // taken by Qt. Qt's own options before "--" still reach Qt (here the
    // platform, so that no window shows: the log tells the file opened).
    void fileNamedLikeAnOption()
    {
        stop();
        QTemporaryDir here;
        QVERIFY(QFile::copy(media() + QStringLiteral("/av.mkv"), here.filePath(QStringLiteral("-reverse"))));
        QProcess run;
        run.setProcessEnvironment(environment());
        run.setWorkingDirectory(here.path());
        run.start(copy, {QStringLiteral("--verbose"), QStringLiteral("-platform"), QStringLiteral("offscreen"),
                         QStringLiteral("--"), QStringLiteral("-reverse")});
        QVERIFY(run.waitForStarted());
        QString log;
        const bool opened = testsupport::ProcessEventsUntil([&] {
            log += QString::fromLocal8Bit(run.readAllStandardError());
            return log.contains(QStringLiteral("opened in frame time"));
        }, 10000);
        run.terminate();
        if (!run.waitForFinished(5000))
            run.kill();
        log += QString::fromLocal8Bit(run.readAllStandardError());
        QVERIFY2(opened, qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("open ") + here.filePath(QStringLiteral("-reverse"))), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Cannot open")), qPrintable(log));
    }

    // Under X: "--" then the file, named from the working folder.
    void doubleDashThenAFileShowsIt()
    {
        stop();
        QTemporaryDir here;
        QVERIFY(QFile::copy(media() + QStringLiteral("/av.mkv"), here.filePath(QStringLiteral("-reverse"))));
        start({QStringLiteral("--"), QStringLiteral("-reverse")}, here.path(),
              QStringLiteral("Tovaro: ") + here.filePath(QStringLiteral("-reverse")));
        checkPicturePlays();
        stop();
    }

    // TOVARO_TRACE=1: each command on standard input is carried out by the
    // window, and what it led to is said in order, with the frame it
    // reached; a wrong command is said and changes nothing.
    void traceFollowsTheCommands()
    {
        stop();
        QTemporaryDir here;
        const QString shot = here.filePath(QStringLiteral("shot.bmp"));
        TracedRun run(environmentWith(QStringLiteral("TOVARO_TRACE"), QStringLiteral("1")));
        run.start(copy, {media() + QStringLiteral("/v25.mp4")});
        QVERIFY2(run.waitFor(QStringLiteral("first-frame")), qPrintable(run.text));

        // Each command once the one before has been answered: a seek asked
        // for while another is on its way replaces it.
        struct Step {
            QString command;
            QString answer;
        };
        const std::vector<Step> steps{
            {QStringLiteral("pause"), {}},
            {QStringLiteral("seek-frame 100"), QStringLiteral("seek-done 100")},
            {QStringLiteral("step"), QStringLiteral("step-done 101")},
            {QStringLiteral("step"), QStringLiteral("step-done 102")},
            {QStringLiteral("step-back"), QStringLiteral("step-done 101")},
            {QStringLiteral("rewind"), QStringLiteral("error unknown-command")},
            {QStringLiteral("seek-frame ten"), QStringLiteral("error bad-argument")},
            {QStringLiteral("capture ") + shot, QStringLiteral("capture-written ") + shot},
            {QStringLiteral("seek-frame 2500"), QStringLiteral("seek-done 2500")},
        };
        for (const Step& step : steps) {
            run.send(step.command);
            if (!step.answer.isEmpty())
                QVERIFY2(run.waitFor(step.answer), qPrintable(step.command + u'\n' + run.text));
        }
        run.send(QStringLiteral("quit"));
        QVERIFY2(run.waitForExit(), qPrintable(run.text));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);

        // Every event once, in the order asked, on a clock that never goes
        // back; nothing said that was not asked for.
        QStringList expected{QStringLiteral("opened ") + media() + QStringLiteral("/v25.mp4"),
                             QStringLiteral("first-frame")};
        for (const Step& step : steps)
            if (!step.answer.isEmpty())
                expected << step.answer;
        QCOMPARE(run.events(), expected);
        const QList<double> times = run.times();
        QVERIFY(std::is_sorted(times.begin(), times.end()));
        QVERIFY(times.front() > 0);

        // The capture is the whole decoded frame as a bitmap file: frame 101
        // as ffmpeg decodes it, told apart from its neighbours.
        ExpectWholeFrameBitmap(shot);
        const auto references = testsupport::ReferenceFrames((media() + QStringLiteral("/v25.mp4")).toStdString(),
                                                             {100, 101, 102});
        QCOMPARE(references.size(), std::size_t(3));
        const testsupport::Picture saved = testsupport::BitmapPicture(shot);
        QCOMPARE(testsupport::ClosestFrame(saved, references), 101);
        QVERIFY2(testsupport::Difference(saved, references.at(101)) < 6.0,
                 qPrintable(QString::number(testsupport::Difference(saved, references.at(101)))));
    }

    // Started with a sound file, the program loads no video decoders ahead
    // of need, and MP3 goes to libmpg123's decoder: libav and the libraries
    // it links, 30 MB and a tenth of a second of CPU, stay out. A video
    // opened next in the same run loads them, which shows the check sees
    // a loaded libav.
    void aSoundFileLeavesTheVideoDecodersUnloaded()
    {
        stop();
        TracedRun run(environmentWith(QStringLiteral("TOVARO_TRACE"), QStringLiteral("1")));
        run.start(copy, {media() + QStringLiteral("/vbr.mp3")});
        QVERIFY2(run.waitFor(QStringLiteral("opened ") + media() + QStringLiteral("/vbr.mp3")), qPrintable(run.text));
        const auto mapped = [&run](const char* library) {
            QFile maps(QStringLiteral("/proc/%1/maps").arg(run.process.processId()));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
        };
        QVERIFY(mapped("libgstmpg123.so"));
        QVERIFY(!mapped("libgstlibav.so"));
        run.send(QStringLiteral("open ") + media() + QStringLiteral("/v25.mp4"));
        QVERIFY2(run.waitFor(QStringLiteral("opened ") + media() + QStringLiteral("/v25.mp4")), qPrintable(run.text));
        QVERIFY(mapped("libgstlibav.so"));
        run.send(QStringLiteral("quit"));
        QVERIFY2(run.waitForExit(), qPrintable(run.text));
    }

    // Under Wayland the window names the desktop entry it belongs to (its
    // application id, the entry's file name without .desktop): the
    // compositor, a panel or a portal finds its name and icon there. Without
    // it Qt would name the program's file, here another name. The
    // compositor's log of its clients' requests (own-wayland) shows it.
    void compositorKnowsTheDesktopEntry()
    {
        const QString log = qEnvironmentVariable("TOVARO_COMPOSITOR_LOG");
        if (QGuiApplication::platformName() != QStringLiteral("wayland") || log.isEmpty())
            QSKIP("only a Wayland compositor is told the desktop entry (own-wayland runs one)");
        stop();
        const QString entry = QFileInfo(QStringLiteral(TOVARO_DESKTOP_ENTRY)).completeBaseName();
        QVERIFY(!entry.isEmpty());
        TracedRun run(environmentWith(QStringLiteral("TOVARO_TRACE"), QStringLiteral("1")));
        run.start(copy, {media() + QStringLiteral("/v25.mp4")});
        QVERIFY2(run.waitFor(QStringLiteral("first-frame")), qPrintable(run.text));
        // Every application id a window of the compositor's clients was
        // given, once the compositor has handled the first.
        static const QRegularExpression appId(QStringLiteral("\\.set_app_id\\(\"([^\"]*)\"\\)"));
        QStringList ids;
        testsupport::ProcessEventsUntil([&] {
            QFile file(log);
            ids.clear();
            if (file.open(QIODevice::ReadOnly))
                for (auto it = appId.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
                    ids << it.next().captured(1);
            return !ids.isEmpty();
        }, 10000);
        run.send(QStringLiteral("quit"));
        QVERIFY2(run.waitForExit(), qPrintable(run.text));
        ids.removeDuplicates();
        QCOMPARE(ids, QStringList{entry});
    }

    // Without TOVARO_TRACE nothing is said and standard input is not read:
    // a pause sent once the file is open does not keep it from ending, a
    // quit does not end the program, a capture writes nothing.
    void withoutTraceStandardInputIsIgnored()
    {
        stop();
        QTemporaryDir here;
        const QString shot = here.filePath(QStringLiteral("shot.bmp"));
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("TOVARO_TRACE"));
        TracedRun run(env);
        // The log (not the trace) tells when the file is open and when it
        // has ended; rot90.mp4 lasts 2 s.
        run.start(copy, {QStringLiteral("--verbose"), media() + QStringLiteral("/rot90.mp4")});
        QVERIFY2(run.waitFor(QStringLiteral("opened in frame time"), false), qPrintable(run.text));
        run.send(QStringLiteral("pause\ncapture ") + shot + QStringLiteral("\nquit"));
        QVERIFY2(run.waitFor(QStringLiteral("end of stream"), false), qPrintable(run.text));
        // The window puts the ended file back to its start: it has run its
        // own events since the commands came, so a quit taken would have
        // ended the program by now.
        QVERIFY2(run.waitFor(QStringLiteral("seek to "), false), qPrintable(run.text));
        QCOMPARE(run.process.state(), QProcess::Running);
        QVERIFY(!QFile::exists(shot));
        QCOMPARE(run.events(), QStringList());
        run.process.terminate();
        QVERIFY(run.waitForExit());
    }

    // Files on the command line play one after another.
    void filesOnTheCommandLinePlayInTurn()
    {
        stop();
        // rot90.mp4 lasts 2 s; then vfr.webm opens and plays.
        start({QStringLiteral("rot90.mp4"), QStringLiteral("vfr.webm")}, media(),
              QStringLiteral("Tovaro: ") + media() + QStringLiteral("/rot90.mp4"));
        const QString next = FindWindow(u'^' + QRegularExpression::escape(QStringLiteral("Tovaro: ") + media() +
                                                                          QStringLiteral("/vfr.webm")) + u'$',
                                        15000);
        QVERIFY2(!next.isEmpty(), "the second file did not follow");
        stop();
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
