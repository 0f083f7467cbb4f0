// The capture command on the real window and player: cap<N>.bmp in the
// program's folder, numbered past every name already there. This test
// program is built into a folder of its own, which it empties first.
#include "CaptureFiles.h"
#include "Com.h"
#include "FilterGraph.h"
#include "TestSupport.h"
#include "FormMain.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "TrackBar.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"
#include "VideoWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {

QString Folder()
{
    return QCoreApplication::applicationDirPath();
}

QString CapturePath(int n)
{
    return Folder() + QStringLiteral("/cap%1.bmp").arg(n);
}

QStringList Captures()
{
    return QDir(Folder()).entryList({QStringLiteral("cap*.bmp")}, QDir::AllEntries | QDir::System, QDir::Name);
}

void RemoveCaptures()
{
    for (const QString& name : Captures()) {
        const QString path = Folder() + u'/' + name;
        if (!QFile::remove(path))
            QDir(path).removeRecursively();
    }
}

// Width, height and depth of a bitmap file whose layout is the plain
// 54-byte header followed by the pixel rows; false when it is not one.
bool ReadBitmap(const QString& path, int& width, int& height, int& bits, QByteArray& pixels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (data.size() < 54 || !data.startsWith("BM"))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const quint32 fileSize = qFromLittleEndian<quint32>(p + 2);
    const quint32 offset = qFromLittleEndian<quint32>(p + 10);
    width = qFromLittleEndian<qint32>(p + 18);
    height = qFromLittleEndian<qint32>(p + 22);
    bits = qFromLittleEndian<quint16>(p + 28);
    if (fileSize != quint32(data.size()) || offset != 54)
        return false;
    pixels = data.mid(54);
    return true;
}

} // namespace

class CaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;

    void open(const QString& name)
    {
        const auto boxes = OpenThroughDialog(*form, TestMedia(name));
        QVERIFY(boxes.isEmpty());
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + TestMedia(name));
    }

    QString MessageOverVideo()
    {
        for (auto* video : form->panelVideo->findChildren<media::VideoWidget*>())
            if (video->isVisible())
                return video->message();
        return {};
    }

    media::VideoWidget* Video()
    {
        for (auto* video : form->panelVideo->findChildren<media::VideoWidget*>())
            if (video->isVisible())
                return video;
        return nullptr;
    }

    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void playAWhile()
    {
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(form->VantuPlayer1) > 5);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(SUCCEEDED(CoInitialize(nullptr)));
        RegisterMediaClasses();
    }

    void init()
    {
        RemoveCaptures();
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup()
    {
        form.reset();
        RemoveCaptures();
    }

    void withoutAFileNothingIsWritten()
    {
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        QCOMPARE(Captures(), QStringList());
        QCOMPARE(form->captureIndex(), 1);
        // The user is told, over the empty panel.
        QCOMPARE(form->panelVideo->message(), QStringLiteral("No frame saved: no file is open."));
    }

    // The program's folder when it can be written; otherwise the user's
    // pictures folder, made when missing.
    void captureFolder()
    {
        // The pictures folder this run's own settings folder names, never
        // the user's: Qt's test mode leaves it at ~/Pictures.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString pictures = home.filePath(QStringLiteral("Pictures"));
        const QString dirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
        QFile named(dirs);
        QVERIFY(named.open(QIODevice::WriteOnly | QIODevice::Truncate));
        named.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures) + "\"\n");
        named.close();
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), pictures);
        QCOMPARE(CaptureFolder(Folder()), Folder());
        QCOMPARE(CaptureFolder(QStringLiteral("/nonexistent/tovaro")), pictures);
        QVERIFY(QFileInfo(pictures).isDir());
        QFile::remove(dirs);
    }

    // Names in use, files and folders alike, are passed over and kept as
    // they were; each capture takes the next free number.
    void numbersSkipExistingNames()
    {
        QFile earlier(CapturePath(1));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier capture");
        earlier.close();
        QVERIFY(QDir(Folder()).mkdir(QStringLiteral("cap2.bmp")));

        open("av.mkv");
        playAWhile();
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        QTRY_VERIFY(QFile::exists(CapturePath(3)));
        QTest::keyClick(form->buttonPlay, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(QFile::exists(CapturePath(4)));
        QCOMPARE(form->captureIndex(), 5);
        // Said over the video, which is not part of the capture.
        QVERIFY(MessageOverVideo().startsWith(QStringLiteral("Saved ")));
        QVERIFY2(MessageOverVideo().endsWith(QStringLiteral("/cap4.bmp")), qPrintable(MessageOverVideo()));

        QFile kept(CapturePath(1));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("an earlier capture"));
        QVERIFY(QFileInfo(CapturePath(2)).isDir());

        for (int n : {3, 4}) {
            int width = 0, height = 0, bits = 0;
            QByteArray pixels;
            QVERIFY(ReadBitmap(CapturePath(n), width, height, bits, pixels));
            QCOMPARE(width, 320);
            QCOMPARE(height, 240);
            QCOMPARE(bits, 24);
            QCOMPARE(pixels.size(), 320 * 3 * 240);
            QVERIFY2(pixels.count('\0') < pixels.size() / 2, "the picture is mostly black");
        }
    }

    // Where playback stands is drawn over the video for the user and never
    // goes into a capture: the same frame saved with the display on screen
    // and without it gives the same file, while the screen differs.
    void whereAmIIsOnScreenOnly()
    {
        open("v25.mp4");
        form->buttonPause->click();
        form->trackBarProgress->setPosition(10); // frame 1000, 40 s in
        QVERIFY(Video());
        QTRY_COMPARE(Video()->status(), QStringLiteral("0:00:40.000 / 0:02:00.000 \u00b7 frame 1000"));
        const QImage withDisplay = Grab(Video());
        form->actionSaveFrame->trigger();

        // Taken away, and kept away: the form would show it again.
        form->findChild<QTimer*>(QStringLiteral("timerWhereAmI"))->stop();
        QVERIFY(SUCCEEDED(form->VantuPlayer1.ShowStatus({}, 0)));
        QCOMPARE(Video()->status(), QString());
        form->actionSaveFrame->trigger();
        const QImage without = Grab(Video());

        QVERIFY(QFile::exists(CapturePath(1)) && QFile::exists(CapturePath(2)));
        QCOMPARE(Contents(CapturePath(1)), Contents(CapturePath(2)));
        QVERIFY(withDisplay.size() == without.size() && !withDisplay.isNull());
        // The display's box sits in the top-left corner of the video.
        const QRect corner(0, 0, withDisplay.width() / 2, withDisplay.height() / 4);
        QVERIFY(withDisplay.copy(corner) != without.copy(corner));
    }

    // Sound only: nothing to capture, and the number is kept for the next
    // capture that works.
    void failedCaptureKeepsTheNumber()
    {
        open("tone.wav");
        playAWhile();
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        QTest::qWait(100);
        QCOMPARE(Captures(), QStringList());
        QCOMPARE(form->captureIndex(), 1);
        QCOMPARE(form->panelVideo->message(), QStringLiteral("No frame saved: this file has no picture."));

        open("av.mkv");
        playAWhile();
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        QTRY_VERIFY(QFile::exists(CapturePath(1)));
        QCOMPARE(form->captureIndex(), 2);
    }
};

QTEST_MAIN(CaptureTest)
#include "CaptureTest.moc"
