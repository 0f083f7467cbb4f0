// What the window keeps for the next window, through the real window and
// player: the sliders and mute start at the kept values (each value that
// is missing, out of range or unreadable at the player's own), and starting
// writes nothing; the user's changes are kept and every file plays at them;
// a failed open keeps where the previous file was; files played in turn
// start where they were stopped. (Each window here stands for a run: the
// settings and state folders are this program's own, UiTestSupport.h.)
#include "Com.h"
#include "FormMain.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "ResumeStore.h"
#include "TrackBar.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"
#include "VideoWidget.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

QByteArray SettingsFile()
{
    QFile file(QSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class RememberTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    // The next run's window: the one before has gone.
    void newForm()
    {
        form.reset();
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    // Opens as OPEN does once its dialog has returned the name (the dialog
    // is OpeningTest's; here it would only add its own timing); the error
    // boxes are answered and returned.
    QList<SeenBox> openChosen(const QString& path)
    {
        return AnswerErrorBoxes([&] { form->Guarded([&] { form->OpenChosenFile(path); }); });
    }

    void open(const QString& name)
    {
        const QString path = TestMedia(name);
        const auto boxes = openChosen(path);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.front().text));
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + path);
    }

    TVantuPlayer& player() { return form->VantuPlayer1; }

    // The time frame starts at in the open file.
    std::int64_t timeOf(std::int64_t frame)
    {
        std::int64_t time = -1;
        player().TimeOfUnits(frame, time);
        return time;
    }

    // A key of the window's, once it has the keyboard back (after a box or
    // dialog the activation comes a moment later).
    void key(Qt::Key AKey)
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->buttonPlay->setFocus();
        QTest::keyClick(form->buttonPlay, AKey);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(SUCCEEDED(CoInitialize(nullptr)));
        EnableLog(ParseLogRequest(std::getenv("TOVARO_DEBUG")).log);
        RegisterMediaClasses();
        QVERIFY2(QFileInfo::exists(TestMedia("film.mp4")), "test media missing");
    }

    void init()
    {
        QSettings().clear();
        QFile::remove(TResumeStore::DefaultFileName());
    }

    void cleanup() { form.reset(); }

    // What the settings hold, as their file holds it or as a run wrote it
    // (an invalid value: nothing), and where the sliders and mute start.
    void soundStartsAtWhatIsKept_data()
    {
        QTest::addColumn<QVariant>("volume");
        QTest::addColumn<QVariant>("muted");
        QTest::addColumn<QVariant>("balance");
        QTest::addColumn<int>("volumeSlider");
        QTest::addColumn<bool>("isMuted");
        QTest::addColumn<int>("balanceSlider");
        const QVariant none;
        QTest::newRow("nothing kept: the player's values") << none << none << none << 0 << false << 0;
        QTest::newRow("all kept") << QVariant(-2000) << QVariant(true) << QVariant(2500) << -20 << true << 2500;
        QTest::newRow("as text") << QVariant("-3500") << QVariant("false") << QVariant("-700") << -35 << false << -700;
        QTest::newRow("silent, far left") << QVariant(-10000) << none << QVariant(-10000) << -100 << false << -10000;
        QTest::newRow("volume too loud") << QVariant(500) << none << none << 0 << false << 0;
        QTest::newRow("volume below silence") << QVariant(-10001) << none << none << 0 << false << 0;
        QTest::newRow("volume a word") << QVariant("loud") << none << none << 0 << false << 0;
        QTest::newRow("volume a fraction") << QVariant("-20.5") << none << none << 0 << false << 0;
        QTest::newRow("volume a list") << QVariant(QStringList{"-2000", "-3000"}) << none << none << 0 << false << 0;
        QTest::newRow("balance too far right") << none << none << QVariant(10001) << 0 << false << 0;
        QTest::newRow("balance too far left") << none << none << QVariant(-10001) << 0 << false << 0;
        QTest::newRow("muted neither true nor false") << none << QVariant("perhaps") << none << 0 << false << 0;
        QTest::newRow("muted as a number") << none << QVariant(1) << none << 0 << false << 0;
        QTest::newRow("one bad value leaves the others") << QVariant(-4000) << QVariant(true) << QVariant("centre")
                                                         << -40 << true << 0;
    }

    void soundStartsAtWhatIsKept()
    {
        QFETCH(QVariant, volume);
        QFETCH(QVariant, muted);
        QFETCH(QVariant, balance);
        QFETCH(int, volumeSlider);
        QFETCH(bool, isMuted);
        QFETCH(int, balanceSlider);
        {
            QSettings settings;
            for (const auto& [key, value] : {std::pair{"sound/volume", volume}, std::pair{"sound/muted", muted},
                                             std::pair{"sound/balance", balance}})
                if (value.isValid())
                    settings.setValue(QLatin1String(key), value);
        }
        const QByteArray kept = SettingsFile();
        newForm();
        QCOMPARE(form->trackBarVolume->position(), volumeSlider);
        QCOMPARE(form->Muted(), isMuted);
        QCOMPARE(form->trackBarBalance->position(), balanceSlider);
        // Said from the start, over the empty panel.
        QCOMPARE(form->panelVideo->message(), isMuted ? QStringLiteral("Muted") : QString());
        // Nothing written at start, the values not taken included.
        form.reset();
        QCOMPARE(SettingsFile(), kept);
    }

    // The slider, M, Up and Down, and the balance slider are kept as they
    // change; the next window starts there and plays each file so.
    void soundChangesAreKept()
    {
        newForm();
        form->trackBarVolume->setPosition(-35);
        key(Qt::Key_M);
        QVERIFY(form->Muted());
        form->trackBarBalance->setPosition(1200);

        newForm();
        QCOMPARE(form->trackBarVolume->position(), -35);
        QVERIFY(form->Muted());
        QCOMPARE(form->trackBarBalance->position(), 1200);
        open("av.mkv");
        QCOMPARE(player().Volume(), -10000);
        QCOMPARE(player().Balance(), 1200);
        key(Qt::Key_M);
        QCOMPARE(player().Volume(), -3500);
        key(Qt::Key_Down);
        QCOMPARE(player().Volume(), -4000);

        newForm();
        QCOMPARE(form->trackBarVolume->position(), -40);
        QVERIFY(!form->Muted());
        QCOMPARE(form->trackBarBalance->position(), 1200);
        open("av.mkv");
        QCOMPARE(player().Volume(), -4000);
        QCOMPARE(player().Balance(), 1200);
    }

    // An open that fails closes the file before it, which is kept where it
    // stood; opened again it starts there, on that frame, and says so.
    void aFailedOpenKeepsWhereTheFileWas()
    {
        newForm();
        open("film.mp4");
        form->SeekToFrame(617);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{617});
        const std::int64_t at = timeOf(617);
        const auto boxes = openChosen(TestMedia("missing.mp4"));
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.front().text.startsWith(QStringLiteral("Cannot open")));
        const auto kept = TResumeStore().Find(QFileInfo(TestMedia("film.mp4")).absoluteFilePath());
        QVERIFY(kept);
        QCOMPARE(kept->Position, at);

        open("film.mp4");
        QTRY_COMPARE(PositionOf(player()), std::int64_t{617});
        QCOMPARE(form->trackBarProgress->position(), 6);
        media::VideoWidget* video = VideoOf(form->panelVideo);
        QVERIFY(video);
        QCOMPARE(video->message(), QStringLiteral("Resumed at 0:02:03 \u2014 Home: from the start"));
        // Home: from the start, where the file is forgotten when it closes.
        key(Qt::Key_Home);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{0});
        open("av.mkv");
        QVERIFY(!TResumeStore().Find(QFileInfo(TestMedia("film.mp4")).absoluteFilePath()));
    }

    // Files that play in turn start where they were stopped too.
    void filesPlayedInTurnResume()
    {
        newForm();
        open("film.mp4");
        form->SeekToFrame(700);
        QTRY_COMPARE(PositionOf(player()), std::int64_t{700});
        newForm();
        // rot90.mp4 lasts 2 s, then the film follows, playing.
        form->PlayFiles({TestMedia("rot90.mp4"), TestMedia("film.mp4")});
        QTRY_COMPARE_WITH_TIMEOUT(form->windowTitle(), QStringLiteral("Tovaro: ") + TestMedia("film.mp4"), 20000);
        QVERIFY(WaitFor([this] {
            media::VideoWidget* video = VideoOf(form->panelVideo);
            return video && video->message() == QStringLiteral("Resumed at 0:02:20 \u2014 Home: from the start");
        }, 5000));
        QVERIFY(player().Playing());
        QTRY_VERIFY(PositionOf(player()) > 700);
    }
};

QTEST_MAIN(RememberTest)
#include "RememberTest.moc"
