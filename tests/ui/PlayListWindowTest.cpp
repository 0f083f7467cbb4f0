// The play list on the real window: F8 and the picture's context menu show
// and hide its window; it plays through generated files, marking and
// passing over one that is no media (one box for the run); N and P; the
// repeat choice said over the video and kept; Delete; rows dragged with
// the real pointer (xdotool on this test's own X server); a folder's files
// in natural order; several files chosen in the open dialog.
#include "FormMain.h"
#include "MediaWindowTests.h"
#include "PlayListView.h"
#include "PlayQueue.h"
#include "TrackBar.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QStringList gMessages;
QtMessageHandler gPrevious = nullptr;

void Collect(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText)
{
    if (AText.startsWith(QStringLiteral("message: ")))
        gMessages << AText.mid(9);
    if (gPrevious && AType != QtDebugMsg)
        gPrevious(AType, AContext, AText);
}

} // namespace

class PlayListWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QTemporaryDir> folder;

    TVantuPlayer& player() { return form->VantuPlayer1; }
    TPlayQueue& queue() { return form->PlayQueue(); }
    TPlayList& list() { return form->PlayQueue().List(); }
    QString playing() { return QString::fromStdU16String(player().FileName()); }

    // A file in this slot's folder: a hard link to a generated one, or (for
    // an empty source) bytes no demuxer takes.
    QString file(const QString& name, const QString& source = {})
    {
        const QString path = folder->filePath(name);
        if (source.isEmpty()) {
            QFile broken(path);
            if (broken.open(QIODevice::WriteOnly))
                broken.write(QByteArray(4096, 'x'));
        } else if (!QFile::link(TestMedia(source), path) && !QFile::copy(TestMedia(source), path)) {
            qWarning("cannot make %s", qPrintable(path));
        }
        return path;
    }

    QListView* shownList()
    {
        QTest::keyClick(form.get(), Qt::Key_F8);
        TPlayListView* view = queue().View();
        if (!view || !QTest::qWaitForWindowExposed(view))
            return nullptr;
        return view->List();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(StartMediaWindowTests(), "test media missing");
        // What the window says over the video, read from its log.
        QLoggingCategory::setFilterRules(QStringLiteral("tovaro.ui.debug=true"));
        gPrevious = qInstallMessageHandler(Collect);
    }

    void init()
    {
        QSettings().clear();
        gMessages.clear();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    void cleanup()
    {
        form.reset();
        folder.reset();
    }

    // Two short files and one that is no media between them, and one more
    // after: the first box of the run is shown, the second failure only
    // marked; both are marked with their reason, and playback goes through
    // to the last file that opens, then stops.
    void playsThroughAndPassesOverFailures()
    {
        const QStringList files{file("one.mp4", "rot90.mp4"), file("broken.mp4"), file("two.webm", "vfr.webm"),
                                file("also broken.mkv")};
        QListView* view = shownList();
        QVERIFY(view);
        QVERIFY(form->findChild<QAction*>(QStringLiteral("actionPlayListMenu"))->isChecked());
        QList<SeenBox> boxes = AnswerErrorBoxes([&] {
            form->PlayFiles(files);
            QCOMPARE(view->model()->rowCount(), 4);
            QCOMPARE(list().Current(), 0);
            QVERIFY(view->model()->index(0, 0).data(TPlayList::CurrentRole).toBool());
            // One plays to its end; the broken one is passed over; two
            // plays to its end; the last fails, and the list stands there.
            WaitFor([&] { return list().Current() == 3 && !list().Failure(3).isEmpty(); }, 30000);
        });
        QCOMPARE(list().Current(), 3);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().text.startsWith(QStringLiteral("Cannot open \"%1\": ").arg(files[1])),
                 qPrintable(boxes.front().text));
        for (const int failed : {1, 3}) {
            const QString reason = list().Failure(failed);
            QVERIFY(!reason.isEmpty());
            QVERIFY(!reason.startsWith(QStringLiteral("Cannot open")));
            const QModelIndex row = view->model()->index(failed, 0);
            QCOMPARE(row.data(Qt::DisplayRole).toString(), QFileInfo(files[failed]).fileName() + u'\n' + reason);
            QVERIFY(row.data(Qt::ToolTipRole).toString().contains(reason));
        }
        for (const int played : {0, 2})
            QVERIFY(list().Failure(played).isEmpty());
        QVERIFY(gMessages.contains(QStringLiteral("Passed over also broken.mkv: ") + list().Failure(3)));
        // The file before is closed; nothing plays, nothing follows.
        QVERIFY(!form->FileOpen());
        QVERIFY(!queue().CanGoNext());
        // P passes over the broken entry back to two.
        QTest::keyClick(form.get(), Qt::Key_P);
        QTRY_COMPARE(playing(), files[2]);
        QCOMPARE(list().Current(), 2);
        QVERIFY(player().Playing());
        // F8 again hides the list; the menu's check follows.
        QTest::keyClick(form.get(), Qt::Key_F8);
        QTRY_VERIFY(!queue().View()->isVisible());
        QVERIFY(!form->findChild<QAction*>(QStringLiteral("actionPlayListMenu"))->isChecked());
        // The picture's context menu shows it again.
        form->findChild<QAction*>(QStringLiteral("actionPlayListMenu"))->trigger();
        QTRY_VERIFY(queue().View()->isVisible());
    }

    // N and P at the ends under each repeat mode, chosen under the list and
    // said over the video; the mode is kept in the settings.
    void nextAndPreviousKeys()
    {
        const QStringList files{TestMedia("av.mkv"), TestMedia("v25.mp4"), TestMedia("tone.wav")};
        QListView* view = shownList();
        QVERIFY(view);
        form->PlayFiles(files);
        QTRY_COMPARE(playing(), files[0]);
        // The keys are the main window's while the list has the keyboard.
        view->activateWindow();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_N);
        QTRY_COMPARE(playing(), files[1]);
        QTest::keyClick(form.get(), Qt::Key_N);
        QTRY_COMPARE(playing(), files[2]);
        QTRY_VERIFY(player().Playing());
        // Play once: nothing after the last.
        QTest::keyClick(form.get(), Qt::Key_N);
        QTest::qWait(300);
        QCOMPARE(playing(), files[2]);
        QComboBox* repeat = queue().View()->RepeatChoice();
        repeat->setCurrentIndex(repeat->findText(QStringLiteral("Repeat the list")));
        emit repeat->activated(repeat->currentIndex());
        QCOMPARE(queue().Repeat(), TRepeat::List);
        QVERIFY(gMessages.contains(QStringLiteral("Repeat the list")));
        QCOMPARE(QSettings().value(QStringLiteral("playlist/repeat")).toString(), QStringLiteral("list"));
        QTest::keyClick(form.get(), Qt::Key_N);
        QTRY_COMPARE(playing(), files[0]);
        QTest::keyClick(form.get(), Qt::Key_P);
        QTRY_COMPARE(playing(), files[2]);
        QTest::keyClick(form.get(), Qt::Key_P);
        QTRY_COMPARE(playing(), files[1]);
        QVERIFY(player().Playing());
        // The list's context menu names the keys and the modes.
        queue().View()->List()->setCurrentIndex(view->model()->index(1, 0));
        emit view->customContextMenuRequested(view->visualRect(view->model()->index(1, 0)).center());
        QMenu* menu = queue().View()->ContextMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
        menu->close();
        QCOMPARE(texts, QStringList({"Play", "Next file\tN", "Previous file\tP", "Remove\tDel", "Clear",
                                     "Open folder\u2026", "Play once", "Repeat one file", "Repeat the list *"}));
    }

    // Delete removes the selected rows; the file playing goes on, and what
    // followed it follows. Clear empties the list.
    void deleteKeepsThePlayingFile()
    {
        const QStringList files{TestMedia("av.mkv"), TestMedia("v25.mp4"), TestMedia("tone.wav")};
        QListView* view = shownList();
        QVERIFY(view);
        form->PlayFiles(files);
        QTRY_COMPARE(playing(), files[0]);
        view->activateWindow();
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        // Down is the list's here, not the volume's.
        const int volume = form->trackBarVolume->position();
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        QCOMPARE(form->trackBarVolume->position(), volume);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(list().Paths(), QStringList{files[2]});
        QCOMPARE(list().Current(), -1);
        QCOMPARE(playing(), files[0]);
        QVERIFY(player().Playing());
        QTest::keyClick(form.get(), Qt::Key_N);
        QTRY_COMPARE(playing(), files[2]);
        QCOMPARE(list().Current(), 0);
        QTest::mouseClick(queue().View()->findChild<QWidget*>(QStringLiteral("buttonClearList")), Qt::LeftButton);
        QCOMPARE(list().Count(), 0);
        QVERIFY(!queue().CanGoNext() && !queue().CanGoPrevious());
        QCOMPARE(QSettings().value(QStringLiteral("playlist/files")).toStringList(), QStringList());
    }

    // The first row dragged below the last with the real pointer, pressed,
    // moved and released through the X server: the playing file moves with
    // its row, and what follows it is what now follows it.
    void dragReorders()
    {
        const QStringList files{TestMedia("av.mkv"), TestMedia("v25.mp4"), TestMedia("tone.wav")};
        QListView* view = shownList();
        QVERIFY(view);
        form->PlayFiles(files);
        QTRY_COMPARE(playing(), files[0]);
        queue().View()->activateWindow();
        QTRY_VERIFY(queue().View()->isActiveWindow());
        const QRect first = view->visualRect(view->model()->index(0, 0));
        const QRect last = view->visualRect(view->model()->index(2, 0));
        const QPoint from = view->viewport()->mapToGlobal(first.center());
        const QPoint to = view->viewport()->mapToGlobal(QPoint(last.center().x(), last.bottom() - 1));
        QStringList steps{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"),
                          QStringLiteral("1")};
        for (int i = 1; i <= 8; ++i)
            steps << QStringLiteral("mousemove") << QString::number(from.x())
                  << QString::number(from.y() + (to.y() - from.y()) * i / 8) << QStringLiteral("sleep")
                  << QStringLiteral("0.1");
        steps << QStringLiteral("mouseup") << QStringLiteral("1");
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), steps);
        QVERIFY2(xdotool.waitForStarted(), "xdotool is needed");
        // The drag runs in Qt's own loop while xdotool moves the pointer.
        QTRY_VERIFY_WITH_TIMEOUT(xdotool.state() == QProcess::NotRunning, 20000);
        QCOMPARE(xdotool.exitCode(), 0);
        QTRY_COMPARE(list().Paths(), QStringList({files[1], files[2], files[0]}));
        QCOMPARE(list().Current(), 2);
        QCOMPARE(playing(), files[0]);
        QVERIFY(!queue().CanGoNext());
        QTest::keyClick(form.get(), Qt::Key_P);
        QTRY_COMPARE(playing(), files[2]);
    }

    // "Open folder…" adds the folder's media files in natural order; with
    // no file open the first plays.
    void folderAddsItsMediaInOrder()
    {
        file("part10.mp4", "v25.mp4");
        file("Part2.mkv", "av.mkv");
        file("part1.wav", "tone.wav");
        file("notes.txt", "v25.mp4");
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("part3.mp4")));
        queue().AddFolder(folder->path());
        QStringList names;
        for (const QString& path : list().Paths())
            names << QFileInfo(path).fileName();
        QCOMPARE(names, QStringList({"part1.wav", "Part2.mkv", "part10.mp4"}));
        QTRY_COMPARE(playing(), list().Path(0));
        QVERIFY(player().Playing());
        QVERIFY(gMessages.contains(QStringLiteral("3 files added to the play list")));
        // Added again while playing: at the end, the playing one stays.
        queue().AddFolder(folder->path());
        QCOMPARE(list().Count(), 6);
        QCOMPARE(list().Current(), 0);
        QVERIFY(form->findChild<QAction*>(QStringLiteral("actionOpenFolder")));
        QVERIFY(form->panelVideo->actions().contains(form->findChild<QAction*>(QStringLiteral("actionOpenFolder"))));
    }

    // Two files selected in the open dialog's list of files become the
    // list; the first is opened as OPEN opens one, not played.
    void openDialogTakesSeveralFiles()
    {
        const QString first = file("a.mp4", "v25.mp4");
        const QString second = file("b.mkv", "av.mkv");
        bool chosen = false;
        QTimer chooser;
        chooser.setInterval(20);
        connect(&chooser, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (chosen || !dialog || !dialog->isVisible())
                return;
            chosen = true;
            dialog->setDirectory(folder->path());
            auto* files = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(files);
            QVERIFY(WaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 2; }, 5000));
            const auto rect = [&](int row) {
                return files->visualRect(files->model()->index(row, 0, files->rootIndex())).center();
            };
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier, rect(0));
            QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ControlModifier, rect(1));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        chooser.start();
        const auto boxes = AnswerErrorBoxes([&] { form->buttonOpen->click(); });
        QVERIFY(chosen);
        QVERIFY(boxes.isEmpty());
        QStringList paths = list().Paths();
        paths.sort();
        QCOMPARE(paths, QStringList({first, second}));
        QCOMPARE(playing(), list().Path(0));
        QVERIFY(!player().Playing());
        QCOMPARE(list().Current(), 0);
        QCOMPARE(form->queuedFiles(), QStringList{list().Path(1)});
    }
};

QTEST_MAIN(PlayListWindowTest)
#include "PlayListWindowTest.moc"
