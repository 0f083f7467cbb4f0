// The desktop's side of the window on a private session bus: media keys,
// panels and tools reach the player through the bus's media player
// interface, and the screen is kept awake while, and only while, a video
// plays. The clients are the real ones (playerctl, gdbus); the desktop's
// services that keep the screen awake are stand-ins from python-dbusmock,
// which record what they were asked.
#include "Com.h"
#include "DesktopServices.h"
#include "FormMain.h"
#include "IdleInhibitor.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Mpris.h"
#include "PlayQueue.h"
#include "SessionBus.h"
#include "TrackBar.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"
#include "XScreenSaverState.h"

#include <QCoreApplication>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>


#include <cstdlib>
#include <memory>

namespace {

// A client that never ends fails the test instead of hanging it.
constexpr int kClientGuardMs = 60000;

// Runs a client to its end while the window goes on answering the bus: a
// blocking wait would keep the window from answering the very call.
QString Client(const QStringList& command, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(kClientGuardMs, &loop, &QEventLoop::quit);
    process.start(command.front(), command.mid(1));
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        qWarning() << "the client did not end:" << command;
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString Playerctl(const QStringList& arguments)
{
    return Client(QStringList{QStringLiteral("playerctl"), QStringLiteral("--player=tovaro")} + arguments);
}

// A property of the player as gdbus prints it, e.g. "(<'Tovaro'>,)".
QString Property(const QString& interface, const QString& name, const QString& dest = QStringLiteral("org.mpris.MediaPlayer2.tovaro"))
{
    return Client({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                   dest, QStringLiteral("--object-path"), QStringLiteral("/org/mpris/MediaPlayer2"),
                   QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"), interface, name});
}

QString PlayerProperty(const QString& name)
{
    return Property(QStringLiteral("org.mpris.MediaPlayer2.Player"), name);
}

void SetPlayerProperty(const QString& name, const QString& value)
{
    Client({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
            QStringLiteral("org.mpris.MediaPlayer2.tovaro"), QStringLiteral("--object-path"),
            QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"),
            QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.mpris.MediaPlayer2.Player"), name,
            value});
}

bool NameOnBus(const QString& name)
{
    return Client({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"), name}) == QStringLiteral("(true,)");
}

// A stand-in of a desktop service on the bus: python-dbusmock, with the
// methods given, writing every call it gets to a log.
class TMockService {
public:
    struct TMethod {
        QString name, in, out, code;
    };

    TMockService(const QString& name, const QString& path, const QString& interface, const QList<TMethod>& methods)
        : FName(name), FPath(path), FInterface(interface)
    {
        FLog = FDir.filePath(QStringLiteral("calls.log"));
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own Python, which the package is for: another one first
        // on the path may not have it.
        FProcess.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-l"),
                                                   FLog, name, path, interface});
        WaitFor([this] { return NameOnBus(FName); }, kClientGuardMs);
        for (const TMethod& m : methods)
            Client({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    FName, QStringLiteral("--object-path"), FPath, QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.DBus.Mock.AddMethod"), FInterface, m.name, m.in, m.out, m.code});
    }
    ~TMockService() { Stop(); }

    bool Running() const { return FProcess.state() == QProcess::Running && NameOnBus(FName); }
    // The service goes away, as one that crashed or was stopped.
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.kill();
        FProcess.waitForFinished();
    }
    // How many times the method was called, from the service's log.
    int Calls(const QString& method) const
    {
        QFile log(FLog);
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() >= 2 && words[1] == method.toUtf8())
                ++count;
        }
        return count;
    }

private:
    QTemporaryDir FDir;
    QString FLog;
    QString FName, FPath, FInterface;
    QProcess FProcess;
};

// The desktop portal's inhibition: each Inhibit answers with a request
// object of its own, whose Close lets it go.
std::unique_ptr<TMockService> MockPortal()
{
    return std::make_unique<TMockService>(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"),
        QList<TMockService::TMethod>{
            {QStringLiteral("Inhibit"), QStringLiteral("sua{sv}"), QStringLiteral("o"),
             QStringLiteral("ret = dbus.ObjectPath('/org/freedesktop/portal/desktop/request/t%d' % len(self.call_log)); "
                            "self.AddObject(ret, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])")}});
}

std::unique_ptr<TMockService> MockScreenSaver()
{
    return std::make_unique<TMockService>(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QList<TMockService::TMethod>{{QStringLiteral("Inhibit"), QStringLiteral("ss"), QStringLiteral("u"),
                                      QStringLiteral("ret = dbus.UInt32(7)")},
                                     {QStringLiteral("UnInhibit"), QStringLiteral("u"), QString(), QString()}});
}

// Seeked signals and property changes, as a desktop panel sees them.
class TMonitor {
public:
    TMonitor()
    {
        FProcess.start(QStringLiteral("gdbus"), {QStringLiteral("monitor"), QStringLiteral("--session"),
                                                 QStringLiteral("--dest"), QStringLiteral("org.mpris.MediaPlayer2.tovaro")});
        // gdbus says when it listens.
        WaitFor([this] { return Seen().contains(QStringLiteral("Monitoring")); }, kClientGuardMs);
    }
    ~TMonitor()
    {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    QString Seen()
    {
        FSeen += QString::fromUtf8(FProcess.readAllStandardOutput());
        return FSeen;
    }

private:
    QProcess FProcess;
    QString FSeen;
};

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TDesktopServices> desktop;

    TVantuPlayer& player() { return form->VantuPlayer1; }

    void start()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
        desktop = std::make_unique<TDesktopServices>(*form);
    }

    void startOnTheBus()
    {
        start();
        QTRY_COMPARE_WITH_TIMEOUT(desktop->Mpris().BusName(), QStringLiteral("org.mpris.MediaPlayer2.tovaro"),
                                  kClientGuardMs);
    }

    void open(const QString& name)
    {
        // As the window's own ways of opening do: guarded, and announced.
        const auto boxes =
            AnswerErrorBoxes([&] { form->Guarded([&] { form->OpenChosenFile(TestMedia(name)); }); });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
    }

    std::int64_t position()
    {
        std::int64_t units = -1;
        player().GetPosition(units);
        return units;
    }

    // Where a seek asked for from the bus has settled on screen.
    std::int64_t settled(QSignalSpy& moves)
    {
        if (!WaitFor([&] { return !moves.isEmpty(); }, kClientGuardMs))
            return -1;
        return moves.takeLast().at(0).value<std::int64_t>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(StartMediaWindowTests(), "test media missing");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no private session bus");
    }

    void cleanup()
    {
        desktop.reset();
        form.reset();
    }

    // What the player says of itself, and of the file it plays, as the
    // desktop reads it.
    void mprisDescribesThePlayerAndItsFile()
    {
        startOnTheBus();
        QCOMPARE(Client({QStringLiteral("playerctl"), QStringLiteral("--list-all")}), QStringLiteral("tovaro"));
        const QString root = QStringLiteral("org.mpris.MediaPlayer2");
        QCOMPARE(Property(root, QStringLiteral("Identity")), QStringLiteral("(<'Tovaro'>,)"));
        QCOMPARE(Property(root, QStringLiteral("DesktopEntry")), QStringLiteral("(<'tovaro'>,)"));
        QCOMPARE(Property(root, QStringLiteral("HasTrackList")), QStringLiteral("(<false>,)"));
        QCOMPARE(Property(root, QStringLiteral("SupportedUriSchemes")), QStringLiteral("(<['file']>,)"));
        QVERIFY(Property(root, QStringLiteral("SupportedMimeTypes")).contains(QStringLiteral("'video/x-matroska'")));
        QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
        QCOMPARE(PlayerProperty(QStringLiteral("CanPlay")), QStringLiteral("(<false>,)"));

        // Tagged: the title and artist tags; the length in microseconds.
        open("tagged.ogg");
        const QString format = QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}|{{xesam:url}}");
        QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format}),
                                  QStringLiteral("Morning Tone|Test Choir|%1|%2")
                                      .arg(QString::number(qlonglong(player().Duration()) * 50000),
                                           QUrl::fromLocalFile(TestMedia("tagged.ogg")).toString(QUrl::FullyEncoded)),
                                  kClientGuardMs);
        // A video's title is the file's own, never a track's name.
        open("titled.mkv");
        QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                                             QStringLiteral("{{xesam:title}}|{{xesam:artist}}")}),
                                  QStringLiteral("Harbour at Dawn|Test Crew"), kClientGuardMs);
        open("multi.mkv");
        QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                                             QStringLiteral("{{xesam:title}}|{{xesam:artist}}")}),
                                  QStringLiteral("multi.mkv|"), kClientGuardMs);
        // Not tagged: the file's name; 120 s of 25 frames a second.
        open("v25.mp4");
        QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                                             QStringLiteral("{{xesam:title}}|{{mpris:length}}")}),
                                  QStringLiteral("v25.mp4|120000000"), kClientGuardMs);
        QCOMPARE(PlayerProperty(QStringLiteral("CanSeek")), QStringLiteral("(<true>,)"));
    }

    // Play, pause and stop from the bus go through the window's own
    // handlers: the player plays, pauses, stops and rewinds as the buttons
    // make it, and the bus is told each time.
    void mprisPlaysPausesAndStops()
    {
        startOnTheBus();
        open("v25.mp4");
        TMonitor monitor;
        const QString status = QStringLiteral("'PlaybackStatus': <'%1'>");
        Playerctl({QStringLiteral("play")});
        QTRY_VERIFY_WITH_TIMEOUT(player().Playing(), kClientGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(status.arg(QStringLiteral("Playing"))), kClientGuardMs);
        QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
        Playerctl({QStringLiteral("play-pause")});
        QTRY_VERIFY_WITH_TIMEOUT(!player().Playing(), kClientGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(status.arg(QStringLiteral("Paused"))), kClientGuardMs);
        QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
        const std::int64_t paused = position();
        QVERIFY(paused > 0);
        Playerctl({QStringLiteral("stop")});
        QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"), kClientGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(position(), std::int64_t(0), kClientGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(status.arg(QStringLiteral("Stopped"))), kClientGuardMs);
    }

    // Seeks from the bus land on the frame they name, the bus's position is
    // the frame on screen, and every jump is announced with where it went.
    void mprisSeeksToTheFrameItNames()
    {
        startOnTheBus();
        open("v25.mp4");
        TMonitor monitor;
        QSignalSpy moves(form.get(), &TMainForm::moved);

        Playerctl({QStringLiteral("position"), QStringLiteral("2")});
        QCOMPARE(settled(moves), std::int64_t(50));
        QCOMPARE(position(), std::int64_t(50));
        QCOMPARE(PlayerProperty(QStringLiteral("Position")), QStringLiteral("(<int64 2000000>,)"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(QStringLiteral("Seeked (int64 2000000,)")), kClientGuardMs);

        // Relative: a second on, and back past the start (held there).
        Playerctl({QStringLiteral("position"), QStringLiteral("1+")});
        QCOMPARE(settled(moves), std::int64_t(75));
        QCOMPARE(PlayerProperty(QStringLiteral("Position")), QStringLiteral("(<int64 3000000>,)"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(QStringLiteral("Seeked (int64 3000000,)")), kClientGuardMs);
        Playerctl({QStringLiteral("position"), QStringLiteral("10-")});
        QCOMPARE(settled(moves), std::int64_t(0));

        // A position meant for a file the bus saw before is not applied to
        // this one, nor one past the end.
        const QString call = QStringLiteral("gdbus call --session --dest org.mpris.MediaPlayer2.tovaro --object-path "
                                            "/org/mpris/MediaPlayer2 --method org.mpris.MediaPlayer2.Player.SetPosition %1 %2");
        Client(call.arg(QStringLiteral("/org/tovaro/track/0"), QStringLiteral("4000000")).split(QLatin1Char(' ')));
        Client(call.arg(QStringLiteral("/org/tovaro/track/1"), QStringLiteral("999000000")).split(QLatin1Char(' ')));
        // The bus answers before the window acts on a call: a last seek that
        // is applied shows the two before it were not.
        Client(call.arg(QStringLiteral("/org/tovaro/track/1"), QStringLiteral("1000000")).split(QLatin1Char(' ')));
        QCOMPARE(settled(moves), std::int64_t(25));
        QCOMPARE(moves.size(), 0);
    }

    // Speed and volume from the bus obey the window's rules: the speeds the
    // player plays, and the volume slider, which a change of it moves (a
    // file with sound: without, the player has no volume to set).
    void mprisRateAndVolume()
    {
        startOnTheBus();
        open("av.mkv");
        QCOMPARE(PlayerProperty(QStringLiteral("MinimumRate")), QStringLiteral("(<0.01>,)"));
        QCOMPARE(PlayerProperty(QStringLiteral("MaximumRate")), QStringLiteral("(<100.0>,)"));
        TMonitor monitor;
        SetPlayerProperty(QStringLiteral("Rate"), QStringLiteral("<0.5>"));
        double rate = 0;
        QTRY_VERIFY_WITH_TIMEOUT(SUCCEEDED(player().GetRate(rate)) && rate == 0.5, kClientGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(QStringLiteral("'Rate': <0.5>")), kClientGuardMs);
        // Beyond what the player plays: turned away, the speed stays.
        SetPlayerProperty(QStringLiteral("Rate"), QStringLiteral("<200.0>"));
        SetPlayerProperty(QStringLiteral("Rate"), QStringLiteral("<0.25>"));
        QTRY_VERIFY_WITH_TIMEOUT(SUCCEEDED(player().GetRate(rate)) && rate == 0.25, kClientGuardMs);
        QVERIFY(!monitor.Seen().contains(QStringLiteral("'Rate': <200.0>")));

        // Half the loudness is 6 dB down.
        Playerctl({QStringLiteral("volume"), QStringLiteral("0.5")});
        QTRY_COMPARE_WITH_TIMEOUT(form->trackBarVolume->position(), -6, kClientGuardMs);
        QCOMPARE(player().Volume(), -600);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.Seen().contains(QStringLiteral("'Volume': <0.501")), kClientGuardMs);
        // Muted, nothing is heard, and the bus says so; a volume set ends the
        // mute, as the slider does.
        form->Guarded([this] { form->SetMuted(true); });
        QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("volume")}), QStringLiteral("0.000000"), kClientGuardMs);
        Playerctl({QStringLiteral("volume"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(form->trackBarVolume->position(), 0, kClientGuardMs);
        QVERIFY(!form->Muted());
        Playerctl({QStringLiteral("volume"), QStringLiteral("0")});
        QTRY_COMPARE_WITH_TIMEOUT(form->trackBarVolume->position(), form->trackBarVolume->minimum(), kClientGuardMs);
    }

    // Next and previous follow the files playing in turn.
    void mprisNextAndPrevious()
    {
        startOnTheBus();
        const QStringList files{TestMedia("av.mkv"), TestMedia("v25.mp4"), TestMedia("tone.wav")};
        form->PlayFiles(files);
        const auto playing = [this] { return QString::fromStdU16String(player().FileName()); };
        QTRY_COMPARE_WITH_TIMEOUT(playing(), files[0], kClientGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerProperty(QStringLiteral("CanGoNext")), QStringLiteral("(<true>,)"), kClientGuardMs);
        QCOMPARE(PlayerProperty(QStringLiteral("CanGoPrevious")), QStringLiteral("(<false>,)"));
        Playerctl({QStringLiteral("next")});
        QTRY_COMPARE_WITH_TIMEOUT(playing(), files[1], kClientGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerProperty(QStringLiteral("CanGoPrevious")), QStringLiteral("(<true>,)"),
                                  kClientGuardMs);
        Playerctl({QStringLiteral("next")});
        QTRY_COMPARE_WITH_TIMEOUT(playing(), files[2], kClientGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerProperty(QStringLiteral("CanGoNext")), QStringLiteral("(<false>,)"), kClientGuardMs);
        Playerctl({QStringLiteral("previous")});
        QTRY_COMPARE_WITH_TIMEOUT(playing(), files[1], kClientGuardMs);
        QCOMPARE(form->queuedFiles(), QStringList{files[2]});
        QVERIFY(player().Playing());
        // Opened from the bus: a local file plays, anything else is not
        // opened.
        Client({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                QStringLiteral("org.mpris.MediaPlayer2.tovaro"), QStringLiteral("--object-path"),
                QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"),
                QStringLiteral("org.mpris.MediaPlayer2.Player.OpenUri"), QStringLiteral("http://example.invalid/a.mp4")});
        Playerctl({QStringLiteral("open"), QUrl::fromLocalFile(files[0]).toString()});
        QTRY_COMPARE_WITH_TIMEOUT(playing(), files[0], kClientGuardMs);
        QVERIFY(form->queuedFiles().isEmpty());
    }

    // While a dialog over the window waits for the user, the window's
    // buttons and keys do nothing, and neither do commands from the bus.
    void mprisWaitsWhileADialogIsOpen()
    {
        startOnTheBus();
        open("v25.mp4");
        bool asked = false;
        QTimer chooser;
        chooser.setInterval(10);
        connect(&chooser, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || asked)
                return;
            asked = true;
            Playerctl({QStringLiteral("play")});
            // What the bus asked has had its turn of the event loop.
            QTest::qWait(100);
            dialog->reject();
        });
        chooser.start();
        form->buttonOpen->click();
        chooser.stop();
        QVERIFY(asked);
        QTest::qWait(100);
        QVERIFY(!player().Playing());
        Playerctl({QStringLiteral("play")});
        QTRY_VERIFY_WITH_TIMEOUT(player().Playing(), kClientGuardMs);
    }

    // The session's bus is where the session says, else where its manager
    // keeps it; without either there is none, and none is started.
    void theBusIsWhereTheSessionKeepsIt()
    {
        const QByteArray given = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir withBus;
        QTemporaryDir withoutBus;
        QVERIFY(QFile(withBus.filePath(QStringLiteral("bus"))).open(QIODevice::WriteOnly));
        struct Case {
            const char* what;
            QByteArray address;
            QString runtime;
            QString expected;
        };
        const Case cases[] = {
            {"said by the session", "unix:path=/run/a", withBus.path(), QStringLiteral("unix:path=/run/a")},
            {"kept by the session's manager", "", withBus.path(),
             QStringLiteral("unix:path=") + withBus.filePath(QStringLiteral("bus"))},
            {"nowhere", "", withoutBus.path(), QString()},
            {"no runtime folder", "", QString(), QString()},
        };
        for (const Case& c : cases) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", c.address);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
            QVERIFY2(SessionBusAddress() == c.expected, c.what);
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", given);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }

    // A second copy running takes a name of its own, which tells its
    // process.
    void aSecondCopyTakesANameOfItsOwn()
    {
        startOnTheBus();
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(TOVARO_PROGRAM), {});
        QVERIFY(second.waitForStarted());
        const QString name = QStringLiteral("org.mpris.MediaPlayer2.tovaro.instance%1").arg(second.processId());
        QVERIFY2(WaitFor([&] { return NameOnBus(name); }, kClientGuardMs), qPrintable(name));
        QCOMPARE(Property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity"), name),
                 QStringLiteral("(<'Tovaro'>,)"));
        // Quit from the bus: the copy ends, and its name with it.
        Client({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), name,
                QStringLiteral("--object-path"), QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"),
                QStringLiteral("org.mpris.MediaPlayer2.Quit")});
        QVERIFY(WaitFor([&] { return second.state() == QProcess::NotRunning; }, kClientGuardMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(NameOnBus(QStringLiteral("org.mpris.MediaPlayer2.tovaro")));
    }

    // The portal is asked once when a video plays, and let go on pause,
    // stop, the end, a failure and quit; never for a sound file.
    void theScreenStaysAwakeWhileAVideoPlays()
    {
        auto portal = MockPortal();
        start();
        TIdleInhibitor& inhibitor = desktop->Inhibitor();
        const auto released = [&](int times) {
            return WaitFor(
                [&] { return !inhibitor.Held() && !inhibitor.Busy() && portal->Calls(QStringLiteral("Close")) == times; },
                kClientGuardMs);
        };

        open("tone.wav");
        form->buttonPlay->click();
        QTRY_VERIFY(player().Playing());
        QTest::qWait(200);
        QCOMPARE(portal->Calls(QStringLiteral("Inhibit")), 0);

        open("v25.mp4");
        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        QCOMPARE(inhibitor.Way(), TIdleInhibitor::TWay::Portal);
        QCOMPARE(portal->Calls(QStringLiteral("Inhibit")), 1);
        form->buttonPause->click();
        QVERIFY(released(1));

        // Play and pause a hundred times: each inhibition is let go, and
        // there is never more than one.
        for (int i = 0; i < 100; ++i) {
            form->buttonPlay->click();
            QCoreApplication::processEvents();
            form->buttonPause->click();
            QCoreApplication::processEvents();
        }
        // Settled: nothing held, no call on its way, as many let go as asked.
        QVERIFY(WaitFor(
            [&] {
                return !inhibitor.Held() && !inhibitor.Busy() &&
                       portal->Calls(QStringLiteral("Inhibit")) == portal->Calls(QStringLiteral("Close"));
            },
            kClientGuardMs));
        int inhibits = portal->Calls(QStringLiteral("Inhibit"));

        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        form->buttonStop->click();
        QVERIFY(released(++inhibits));

        // The end of a short video.
        open("rot90.mp4");
        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        QVERIFY(released(++inhibits));
        QCOMPARE(portal->Calls(QStringLiteral("Inhibit")), inhibits);

        // A failure while playing.
        const auto boxes = PlayIntoAFullSoundOutput(*form, [this] { open("av.mkv"); }, kClientGuardMs);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(released(++inhibits));

        // Quit while a video plays.
        open("v25.mp4");
        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        desktop.reset();
        QCOMPARE(portal->Calls(QStringLiteral("Close")), ++inhibits);
        QCOMPARE(portal->Calls(QStringLiteral("Inhibit")), inhibits);
    }

    // Without the portal the screen saver service is asked; where it goes
    // away while it holds the screen awake, the window goes on.
    void theScreenSaverServiceWhereThereIsNoPortal()
    {
        auto saver = MockScreenSaver();
        start();
        TIdleInhibitor& inhibitor = desktop->Inhibitor();
        open("v25.mp4");
        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        QCOMPARE(inhibitor.Way(), TIdleInhibitor::TWay::ScreenSaver);
        QCOMPARE(saver->Calls(QStringLiteral("Inhibit")), 1);
        form->buttonPause->click();
        QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.Held(), kClientGuardMs);
        QCOMPARE(saver->Calls(QStringLiteral("UnInhibit")), 1);

        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        saver->Stop();
        form->buttonPause->click();
        QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.Held(), kClientGuardMs);
        // Played again, with neither service there: the X server's own screen
        // saver is suspended instead.
        form->buttonPlay->click();
        QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), kClientGuardMs);
        QCOMPARE(inhibitor.Way(), TIdleInhibitor::TWay::X11);
        // Nothing has touched this server's keyboard or pointer for longer
        // than a second: a screen saver that may start does, one suspended
        // never does.
        SetXScreenSaverTimeout(1);
        QTest::qWait(2000);
        QVERIFY(!XScreenSaverOn());
        QVERIFY(player().Playing());
        form->buttonPause->click();
        QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.Held(), kClientGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(XScreenSaverOn(), kClientGuardMs);
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
