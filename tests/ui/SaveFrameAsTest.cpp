// "Save frame as…" on the real window and player: the frame S saves, as PNG
// (the same pixels, read back by ffmpeg) or JPEG (within a stated distance),
// under a name chosen in the dialog; an existing name asked about, with No
// keeping it; an unwritable folder said so with nothing written; a file
// without a picture answered as S answers. S's bitmaps land next to the
// program: this test program is built into a folder of its own.
#include "FormMain.h"
#include "FrameSaver.h"
#include "MediaWindowTests.h"
#include "TestPictures.h"
#include "TrackBar.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <memory>

using testsupport::Picture;

namespace {

// JPEG at quality 95 of this fixture's frame against the frame itself: the
// mean difference per byte measured is 0.71 (the text's edges and the test
// pattern's colour bars cost the most), the next frame differs by far more.
constexpr double kJpegTolerance = 2.0;

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

void RemoveCaptures()
{
    for (const QString& name : QDir(ProgramFolder()).entryList({QStringLiteral("cap*.bmp")}, QDir::Files))
        QFile::remove(ProgramFolder() + u'/' + name);
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A picture file as ffmpeg decodes it, of the size given: top-down BGR rows.
Picture Decoded(const QString& path, int width, int height)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt",
                                            "bgr24", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray data = ffmpeg.readAllStandardOutput();
    if (data.size() != qsizetype(width) * height * 3)
        return {};
    return {width, height, std::vector<std::uint8_t>(data.begin(), data.end())};
}

// What the command met on its way, in order: the dialog (the name and the
// folder it offered, its filter), a question (its text, whether No is the
// default), or a window the test did not expect.
struct Met {
    QString what;
    QString text = {};
    QString folder = {};
    QString filter = {};
    bool defaultNo = false;
};

// What the test answers, in order.
struct Answer {
    enum Kind { Choose, Cancel, Yes, No } kind;
    QString filter = {}; // Choose: picked first, as a user picks it
    QString name = {};   // Choose: then typed into the name field
    // Choose: not before this holds.
    std::function<bool()> when = {};
};

// Runs command with the answers given to the dialog and the questions it
// brings up. A name is typed, as a user types it, once the dialog is active
// with the keyboard in its name field: one set there without the focus is
// taken for a choice in the list, and an existing file's path then becomes
// its bare name. It is accepted only once the dialog has been seen to keep
// it.
QList<Met> Answering(QList<Answer> answers, const std::function<void()>& command)
{
    QList<Met> met;
    QString typed;
    QDeadlineTimer focusDue(QDeadlineTimer::Forever);
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                met.append({QStringLiteral("dialog without a name field")});
                dialog->reject();
                return;
            }
            if (!typed.isEmpty()) {
                const QString there = edit->text();
                const QString expected = std::exchange(typed, QString());
                if (there != expected) {
                    met.append({QStringLiteral("name lost"), there});
                    dialog->reject();
                    return;
                }
                QTest::keyClick(edit, Qt::Key_Return);
                return;
            }
            if (!answers.isEmpty() && answers.front().when && !answers.front().when())
                return;
            if (!dialog->isActiveWindow() || !edit->hasFocus()) {
                if (focusDue.isForever())
                    focusDue.setRemainingTime(20000);
                if (!focusDue.hasExpired())
                    return;
                met.append({QStringLiteral("no focus in the name field"), edit->text()});
                dialog->reject();
                return;
            }
            focusDue = QDeadlineTimer(QDeadlineTimer::Forever);
            met.append({QStringLiteral("dialog"), edit->text(), dialog->directory().absolutePath(),
                        dialog->selectedNameFilter()});
            if (answers.isEmpty() || (answers.front().kind != Answer::Choose && answers.front().kind != Answer::Cancel)) {
                met.back().what = QStringLiteral("unexpected dialog");
                dialog->reject();
                return;
            }
            const Answer answer = answers.takeFirst();
            if (answer.kind == Answer::Cancel) {
                dialog->reject();
                return;
            }
            dialog->selectNameFilter(answer.filter);
            edit->setText(answer.name);
            typed = answer.name;
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            met.append({QStringLiteral("question"), box->text(), {}, {},
                         box->defaultButton() == box->button(QMessageBox::No)});
            if (answers.isEmpty() || (answers.front().kind != Answer::Yes && answers.front().kind != Answer::No)) {
                met.back().what = QStringLiteral("unexpected box");
                box->reject();
                return;
            }
            const Answer answer = answers.takeFirst();
            box->button(answer.kind == Answer::Yes ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    });
    watcher.start();
    command();
    watcher.stop();
    if (!answers.isEmpty())
        met.append({QStringLiteral("answers left")});
    return met;
}

QStringList WhatWasMet(const QList<Met>& met)
{
    QStringList what;
    // What went wrong says what the window held.
    for (const Met& m : met)
        what << (m.what == QStringLiteral("dialog") || m.what == QStringLiteral("question")
                     ? m.what
                     : m.what + QStringLiteral(": ") + m.text);
    return what;
}

const QString kPng = FrameSaveFilters().at(0);
const QString kJpeg = FrameSaveFilters().at(1);

} // namespace

class SaveFrameAsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QTemporaryDir> pictures;

    void open(const QString& name)
    {
        const auto boxes = OpenThroughDialog(*form, TestMedia(name));
        QVERIFY(boxes.isEmpty());
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro: ") + TestMedia(name));
    }

    // Paused on frame AFrame of v25.mp4, once it is on screen.
    void pausedAt(int AFrame)
    {
        form->buttonPause->click();
        // The position says the frame as soon as the seek is asked; the
        // picture S and Save frame as take is the frame once it is there.
        QSignalSpy moves(form.get(), &TMainForm::moved);
        form->SeekToFrame(AFrame);
        QTRY_VERIFY_WITH_TIMEOUT(!moves.isEmpty() && moves.last().at(0).toLongLong() == AFrame, 20000);
        QTRY_VERIFY(VideoOf(form->panelVideo));
        QTRY_VERIFY2_WITH_TIMEOUT(VideoOf(form->panelVideo)->status().endsWith(QStringLiteral("frame %1").arg(AFrame)),
                                  qPrintable(VideoOf(form->panelVideo)->status()), 20000);
    }

    // The frame S saves now, as top-down rows.
    Picture captured()
    {
        const int before = Entries(ProgramFolder()).size();
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        if (!QTest::qWaitFor([&] { return Entries(ProgramFolder()).size() > before; }))
            return {};
        return testsupport::BitmapPicture(
            ProgramFolder() + QStringLiteral("/cap%1.bmp").arg(form->captureIndex() - 1));
    }

    // As a user presses it: once the window is active again after a dialog.
    static void pressSaveFrameAs(QWidget* where)
    {
        QTRY_VERIFY(where->window()->isActiveWindow());
        QTest::keyClick(where, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    }

    QString messageOverVideo() const
    {
        media::VideoWidget* video = VideoOf(form->panelVideo);
        return video ? video->message() : form->panelVideo->message();
    }

    QString picture(const QString& name) const { return pictures->filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(StartMediaWindowTests());
    }

    void init()
    {
        RemoveCaptures();
        QSettings().clear();
        pictures = std::make_unique<QTemporaryDir>();
        QVERIFY(pictures->isValid());
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup()
    {
        form.reset();
        pictures.reset();
        RemoveCaptures();
        QSettings().clear();
    }

    // The type follows the name's suffix, else the filter; the picture is
    // the frame S saves: PNG with its very pixels, JPEG close to them.
    void savesTheFrameSSaves_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("png");
        QTest::newRow("png from the filter") << kPng << "still" << "still.png" << true;
        QTest::newRow("jpeg from the filter") << kJpeg << "still" << "still.jpg" << false;
        QTest::newRow("jpeg from the suffix") << kPng << "still.JPEG" << "still.JPEG" << false;
        QTest::newRow("png from the suffix") << kJpeg << "still.png" << "still.png" << true;
        QTest::newRow("another suffix") << kPng << "still.v2" << "still.v2.png" << true;
    }

    void savesTheFrameSSaves()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QFETCH(bool, png);

        open("v25.mp4");
        pausedAt(1000);
        const Picture bitmap = captured();
        QCOMPARE(bitmap.width, 320);
        QCOMPARE(bitmap.height, 240);

        const auto met = Answering({{Answer::Choose, filter, picture(typed)}}, [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), QStringList{QStringLiteral("dialog")});
        // Said once written; only the picture, no temporary file beside it.
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Saved ") + picture(saved));
        QCOMPARE(Entries(pictures->path()), QStringList{saved});

        const QByteArray bytes = Contents(picture(saved));
        QVERIFY(png ? bytes.startsWith("\x89PNG\r\n\x1a\n") : bytes.startsWith("\xff\xd8\xff"));
        const Picture decoded = Decoded(picture(saved), 320, 240);
        QCOMPARE(decoded.width, 320);
        if (png) {
            QVERIFY(decoded.bgr == bitmap.bgr);
        } else {
            const double off = testsupport::Difference(decoded, bitmap);
            QVERIFY2(off <= kJpegTolerance, qPrintable(QString::number(off)));
        }
        // Where the next save starts.
        QCOMPARE(QSettings().value(QStringLiteral("saveFrame/lastFolder")).toString(), pictures->path());
    }

    // The tolerance above tells frames apart: a JPEG of one frame is nearer
    // to the bitmap of that frame than the next frame is.
    void jpegToleranceTellsFramesApart()
    {
        open("v25.mp4");
        pausedAt(1001);
        const Picture later = captured();
        pausedAt(1000);
        const Picture bitmap = captured();
        QVERIFY(later.width == 320 && bitmap.width == 320);
        const auto met =
            Answering({{Answer::Choose, kJpeg, picture(QStringLiteral("f.jpg"))}}, [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), QStringList{QStringLiteral("dialog")});
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Saved ") + picture(QStringLiteral("f.jpg")));
        const Picture decoded = Decoded(picture(QStringLiteral("f.jpg")), 320, 240);
        QVERIFY(testsupport::Difference(decoded, bitmap) <= kJpegTolerance);
        const double apart = testsupport::Difference(later, bitmap);
        QVERIFY2(apart > 3 * kJpegTolerance, qPrintable(QString::number(apart)));
    }

    // The context menu's entry; the dialog starts in the capture folder, then
    // where the last save went, with its type and a name not yet taken.
    void theDialogStartsWhereTheLastSaveWent()
    {
        QAction* saveFrame = nullptr;
        QAction* saveFrameAs = nullptr;
        const QList<QAction*> menu = form->panelVideo->actions();
        for (qsizetype i = 0; i + 1 < menu.size(); ++i)
            if (menu[i] == form->actionSaveFrame)
                saveFrame = menu[i], saveFrameAs = menu[i + 1];
        QVERIFY(saveFrame && saveFrameAs);
        QCOMPARE(saveFrameAs->text(), QStringLiteral("Save frame as\u2026"));
        QCOMPARE(saveFrameAs->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));

        open("v25.mp4");
        pausedAt(100);
        Write(picture(QStringLiteral("v25-1.jpg")), "taken");
        auto met = Answering({{Answer::Choose, kJpeg, picture(QStringLiteral("a"))}}, [&] { saveFrameAs->trigger(); });
        QCOMPARE(WhatWasMet(met), QStringList{QStringLiteral("dialog")});
        QCOMPARE(met[0].folder, QDir(ProgramFolder()).absolutePath());
        QCOMPARE(met[0].filter, kPng);
        QCOMPARE(met[0].text, QStringLiteral("v25-1.png"));
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Saved ") + picture(QStringLiteral("a.jpg")));

        met = Answering({{Answer::Cancel}}, [&] { saveFrameAs->trigger(); });
        QCOMPARE(WhatWasMet(met), QStringList{QStringLiteral("dialog")});
        QCOMPARE(met[0].folder, pictures->path());
        QCOMPARE(met[0].filter, kJpeg);
        QCOMPARE(met[0].text, QStringLiteral("v25-2.jpg"));
        // Cancelled: nothing more written.
        QCOMPARE(Entries(pictures->path()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("v25-1.jpg")}));
    }

    // An existing name is asked about, No being the default; No keeps the
    // file byte for byte and goes back to the dialog; Yes replaces it.
    void anExistingNameIsAsked()
    {
        open("v25.mp4");
        pausedAt(1000);
        const Picture bitmap = captured();
        const QByteArray earlier("an earlier picture");
        Write(picture(QStringLiteral("keep.png")), earlier);

        auto met = Answering({{Answer::Choose, kPng, picture(QStringLiteral("keep"))}, {Answer::No}, {Answer::Cancel}},
                             [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), (QStringList{QStringLiteral("dialog"), QStringLiteral("question"),
                                               QStringLiteral("dialog")}));
        QCOMPARE(met[1].text, QStringLiteral("keep.png already exists. Replace it?"));
        QVERIFY(met[1].defaultNo);
        // Back in the dialog with the name to change.
        QCOMPARE(met[2].text, QStringLiteral("keep.png"));
        QCOMPARE(met[2].folder, pictures->path());
        QCOMPARE(Contents(picture(QStringLiteral("keep.png"))), earlier);
        QCOMPARE(Entries(pictures->path()), QStringList{QStringLiteral("keep.png")});

        met = Answering({{Answer::Choose, kJpeg, picture(QStringLiteral("keep.png"))}, {Answer::Yes}},
                        [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), (QStringList{QStringLiteral("dialog"), QStringLiteral("question")}));
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Saved ") + picture(QStringLiteral("keep.png")));
        QCOMPARE(Entries(pictures->path()), QStringList{QStringLiteral("keep.png")});
        QVERIFY(Decoded(picture(QStringLiteral("keep.png")), 320, 240).bgr == bitmap.bgr);
    }

    // A folder that cannot be written: said over the video, no file made,
    // and a file there that the user agreed to replace left as it was.
    void anUnwritableFolderWritesNothing()
    {
        const QString locked = picture(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(locked));
        const QByteArray earlier("an earlier picture");
        Write(locked + QStringLiteral("/old.jpg"), earlier);
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Permissions do not hold the superuser back; the immutable flag does.
        const bool superuser = ::geteuid() == 0;
        if (superuser && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) != 0)
            QSKIP("the superuser cannot be kept out of a folder here (no chattr +i)");
        auto unlock = qScopeGuard([&] {
            if (superuser)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QVERIFY(!QFile(locked + QStringLiteral("/probe")).open(QIODevice::WriteOnly));

        open("v25.mp4");
        pausedAt(1000);
        auto met = Answering({{Answer::Choose, kPng, locked + QStringLiteral("/new.png")}},
                             [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), QStringList{QStringLiteral("dialog")});
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Could not save new.png: the folder cannot be written."));
        QCOMPARE(Entries(locked), QStringList{QStringLiteral("old.jpg")});

        met = Answering({{Answer::Choose, kJpeg, locked + QStringLiteral("/old.jpg")}, {Answer::Yes}},
                        [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), (QStringList{QStringLiteral("dialog"), QStringLiteral("question")}));
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Could not save old.jpg: the folder cannot be written."));
        QCOMPARE(Entries(locked), QStringList{QStringLiteral("old.jpg")});
        QCOMPARE(Contents(locked + QStringLiteral("/old.jpg")), earlier);
    }

    // Without a file, and with a sound file, the answer is S's, and no
    // dialog opens.
    void withoutAPictureTheAnswerIsS()
    {
        auto met = Answering({}, [&] { pressSaveFrameAs(form.get()); });
        QCOMPARE(WhatWasMet(met), QStringList());
        QCOMPARE(form->panelVideo->message(), QStringLiteral("No frame saved: no file is open."));

        open("tone.wav");
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(form->VantuPlayer1) > 5);
        QTest::keyClick(form->buttonPlay, Qt::Key_S);
        const QString saidByS = form->panelVideo->message();
        QVERIFY(saidByS.startsWith(QStringLiteral("No frame saved: ")));
        form->ShowMessage({});
        met = Answering({}, [&] { pressSaveFrameAs(form->buttonPlay); });
        QCOMPARE(WhatWasMet(met), QStringList());
        QCOMPARE(form->panelVideo->message(), saidByS);
        QCOMPARE(Entries(pictures->path()), QStringList());
    }

    // Playback goes on while the dialog is open, and the picture saved is
    // the one on screen when the command was given, not when the name was
    // chosen.
    void theFrameIsTheOneShownAtTheCommand()
    {
        open("v25.mp4");
        form->buttonPlay->click();
        QTRY_VERIFY(PositionOf(form->VantuPlayer1) > 25);
        std::int64_t asked = -1;
        const auto met = Answering({{Answer::Choose, kPng, picture(QStringLiteral("playing.png")),
                                     [&] { return PositionOf(form->VantuPlayer1) >= asked + 50; }}},
                                   [&] {
                                       asked = PositionOf(form->VantuPlayer1);
                                       pressSaveFrameAs(form.get());
                                   });
        QCOMPARE(WhatWasMet(met), QStringList{QStringLiteral("dialog")});
        QVERIFY(form->VantuPlayer1.Playing());
        QTRY_COMPARE(messageOverVideo(), QStringLiteral("Saved ") + picture(QStringLiteral("playing.png")));
        form->buttonPause->click();

        const Picture saved = Decoded(picture(QStringLiteral("playing.png")), 320, 240);
        QCOMPARE(saved.width, 320);
        // The frames around the command, and those shown while the dialog
        // was open; the picture saved is among the first.
        std::vector<int> frames;
        for (std::int64_t f = std::max<std::int64_t>(0, asked - 12); f <= asked + 60; f += f < asked + 12 ? 1 : 8)
            frames.push_back(static_cast<int>(f));
        const auto references = testsupport::ReferenceFrames(TestMedia(QStringLiteral("v25.mp4")).toStdString(), frames);
        QCOMPARE(references.size(), frames.size());
        const int closest = testsupport::ClosestFrame(saved, references);
        QVERIFY2(std::abs(closest - asked) <= 12, qPrintable(QStringLiteral("asked at %1, saved %2").arg(asked).arg(closest)));
        QVERIFY(testsupport::Difference(saved, references.at(closest)) < kJpegTolerance);
    }
};

QTEST_MAIN(SaveFrameAsTest)
#include "SaveFrameAsTest.moc"
