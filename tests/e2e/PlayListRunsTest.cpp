// The play list kept from one run of the built program to the next, over
// real runs with settings and state folders of their own: a run started
// with files and moved on by N (real X input) leaves its list; the next run,
// started without files, finds it with the same entry current and plays
// nothing until N; a run started with files replaces it.
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef TOVARO_PROGRAM
#error TOVARO_PROGRAM must name the built program
#endif

namespace {

QString Media(const QString& name)
{
    return QString::fromStdString(testsupport::MediaPath(name.toStdString()));
}

} // namespace

class PlayListRunsTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    std::unique_ptr<TracedRun> start(const QStringList& files = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("TOVARO_TRACE"), QStringLiteral("1"));
        env.remove(QStringLiteral("TOVARO_DEBUG"));
        auto run = std::make_unique<TracedRun>(env);
        run->start(QStringLiteral(TOVARO_PROGRAM), QStringList{QStringLiteral("--verbose"), QStringLiteral("--")} + files);
        return run;
    }

    // The main window, titled as it is now, given the keyboard.
    static bool focus(const QString& title)
    {
        const QString window = FindWindow(u'^' + QRegularExpression::escape(title) + u'$');
        if (window.isEmpty())
            return false;
        Xdotool({"windowfocus", "--sync", window});
        return true;
    }

    static int opened(const TracedRun& run)
    {
        return static_cast<int>(run.events().filter(QRegularExpression(QStringLiteral("^opened "))).size());
    }

    QStringList keptFiles() const
    {
        const QSettings kept(folder.filePath(QStringLiteral("config/tovaro/tovaro.conf")), QSettings::IniFormat);
        return kept.value(QStringLiteral("playlist/files")).toStringList();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(!Xdotool({"version"}).isEmpty(), "xdotool is needed");
        QVERIFY2(QFile::exists(Media("av.mkv")), "test media missing");
    }

    void keptAcrossRuns()
    {
        const QStringList files{Media("av.mkv"), Media("v25.mp4"), Media("tone.wav")};
        {
            const auto run = start(files);
            QVERIFY2(run->waitFor(QStringLiteral("opened ") + files[0]), qPrintable(run->text));
            QVERIFY(focus(QStringLiteral("Tovaro: ") + files[0]));
            Xdotool({"key", "n"});
            QVERIFY2(run->waitFor(QStringLiteral("opened ") + files[1]), qPrintable(run->text));
            run->send(QStringLiteral("quit"));
            QVERIFY2(run->waitForExit(), qPrintable(run->text));
        }
        QCOMPARE(keptFiles(), files);
        {
            const auto run = start();
            QVERIFY2(run->waitFor(QStringLiteral("play list kept: 3 files, at 1"), false), qPrintable(run->text));
            QVERIFY(focus(QStringLiteral("Tovaro")));
            // Nothing opened by itself: the first file opened is the one N
            // asks for, the one after the entry that was current.
            QCOMPARE(opened(*run), 0);
            Xdotool({"key", "n"});
            QVERIFY2(run->waitFor(QStringLiteral("opened ") + files[2]), qPrintable(run->text));
            QCOMPARE(opened(*run), 1);
            run->send(QStringLiteral("quit"));
            QVERIFY2(run->waitForExit(), qPrintable(run->text));
        }
        {
            // Files on the command line replace the list.
            const auto run = start({files[1]});
            QVERIFY2(run->waitFor(QStringLiteral("opened ") + files[1]), qPrintable(run->text));
            run->send(QStringLiteral("quit"));
            QVERIFY2(run->waitForExit(), qPrintable(run->text));
        }
        QCOMPARE(keptFiles(), QStringList{files[1]});
    }
};

QTEST_GUILESS_MAIN(PlayListRunsTest)
#include "PlayListRunsTest.moc"
