// The ways a file is opened besides OPEN's name field: dropped on the
// window, the panel or the picture; the open dialog's filter and starting
// folder; "Recent files" in the panel's context menu; several files in turn.
// Settings live in a fresh folder of this run (XDG_CONFIG_HOME).
#include "Com.h"
#include "FormMain.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "RecentFiles.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

std::unique_ptr<QMimeData> FileData(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// A drag that enters the widget and is dropped there, as Qt delivers it;
// whether the widget took the drag and the drop.
struct DropResult {
    bool enterAccepted = false;
    bool dropAccepted = false;
};

DropResult DropOn(QWidget* target, const QMimeData* data)
{
    const QPoint at = target->rect().center();
    DropResult result;
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    result.dropAccepted = drop.isAccepted();
    if (result.dropAccepted && drop.dropAction() != Qt::CopyAction)
        qWarning("the drop was not taken as a copy");
    return result;
}

QString Title(const QString& path)
{
    return QStringLiteral("Tovaro: ") + path;
}

} // namespace

class OpeningTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainForm> form;
    TVantuPlayer& player() { return form->VantuPlayer1; }

    // Presses OPEN and hands the shown dialog to look, which must close it.
    void withDialog(const std::function<void(QFileDialog*)>& look)
    {
        bool seen = false;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (seen || !dialog || !dialog->isVisible())
                return;
            seen = true;
            look(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        watcher.start();
        form->buttonOpen->click();
        QVERIFY2(seen, "the open dialog never showed");
    }

    void newForm()
    {
        form = std::make_unique<TMainForm>();
        ShowAndActivate(*form);
    }

    QStringList menuFiles()
    {
        QStringList files;
        for (QAction* a : form->menuRecent->actions())
            files << a->data().toString();
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(StartMediaWindowTests(), "test media missing");
        // The settings are this run's own, in the program's place under it.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(!config.isEmpty());
        QCOMPARE(QSettings().fileName(), config + QStringLiteral("/tovaro/tovaro.conf"));
    }

    void init()
    {
        QSettings().clear();
        newForm();
    }

    void cleanup() { form.reset(); }

    void dropOnTheWindowPlays()
    {
        const QString path = TestMedia("av.mkv");
        auto data = FileData({path});
        const DropResult result = DropOn(form.get(), data.get());
        QVERIFY(result.enterAccepted);
        QVERIFY(result.dropAccepted);
        QTRY_COMPARE(form->windowTitle(), Title(path));
        QTRY_VERIFY(player().Playing() && PositionOf(player()) > 3);
        QVERIFY(form->queuedFiles().isEmpty());
    }

    // On the panel with nothing open, then on the picture of the file that
    // plays: the next file replaces it and plays.
    void dropOnThePanelAndThePicturePlays()
    {
        const QString first = TestMedia("v25.mp4");
        auto data = FileData({first});
        DropResult result = DropOn(form->panelVideo, data.get());
        QVERIFY(result.enterAccepted && result.dropAccepted);
        QTRY_COMPARE(form->windowTitle(), Title(first));
        QTRY_VERIFY(player().Playing() && PositionOf(player()) > 3);

        QWidget* picture = VideoOf(form->panelVideo);
        QVERIFY(picture);
        const QString second = TestMedia("v25.webm");
        data = FileData({second});
        result = DropOn(picture, data.get());
        QVERIFY(result.enterAccepted && result.dropAccepted);
        QTRY_COMPARE(form->windowTitle(), Title(second));
        QTRY_VERIFY(player().Playing() && PositionOf(player()) > 3);
    }

    void nonFileDropsAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "text";
        QTest::newRow("web address") << "web";
        QTest::newRow("folder") << "folder";
    }

    void nonFileDropsAreRefused()
    {
        QFETCH(QString, kind);
        QMimeData data;
        if (kind == "text")
            data.setText(TestMedia("av.mkv"));
        else if (kind == "web")
            data.setUrls({QUrl(QStringLiteral("https://example.com/clip.mp4"))});
        else
            data.setUrls({QUrl::fromLocalFile(QFileInfo(TestMedia("av.mkv")).absolutePath())});
        for (QWidget* target : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->panelVideo)}) {
            const DropResult result = DropOn(target, &data);
            QVERIFY(!result.enterAccepted);
            QVERIFY(!result.dropAccepted);
        }
        QTest::qWait(200);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tovaro"));
    }

    // Several files dropped: the first plays, the rest follow in turn; one
    // that cannot be opened shows its box and the next one follows.
    void droppedFilesPlayInTurn()
    {
        const QString first = TestMedia("rot90.mp4"); // 2 s
        const QString missing = TestMedia("no-such-file.mp4");
        const QString last = TestMedia("vfr.webm");
        auto data = FileData({first, missing, last});
        const DropResult result = DropOn(form.get(), data.get());
        QVERIFY(result.dropAccepted);
        QTRY_COMPARE(form->windowTitle(), Title(first));
        QVERIFY(player().Playing());
        QCOMPARE(form->queuedFiles(), QStringList({missing, last}));
        const auto boxes = AnswerErrorBoxes([&] { WaitFor([&] { return form->windowTitle() == Title(last); }, 15000); });
        QCOMPARE(form->windowTitle(), Title(last));
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().text.startsWith(QStringLiteral("Cannot open \"%1\": ").arg(missing)),
                 qPrintable(boxes.front().text));
        QTRY_VERIFY(player().Playing() && PositionOf(player()) > 3);
        QVERIFY(form->queuedFiles().isEmpty());
    }

    // A file chosen through OPEN replaces the files waiting.
    void openReplacesTheWaitingFiles()
    {
        form->PlayFiles({TestMedia("av.mkv"), TestMedia("v25.mp4")});
        QCOMPARE(form->queuedFiles().size(), 1);
        const auto boxes = OpenThroughDialog(*form, TestMedia("tone.wav"));
        QVERIFY(boxes.isEmpty());
        QVERIFY(form->queuedFiles().isEmpty());
    }

    void dialogListsMediaFilesFirst()
    {
        withDialog([](QFileDialog* dialog) {
            const QStringList filters = dialog->nameFilters();
            QCOMPARE(filters.size(), 2);
            QVERIFY2(filters.front().startsWith(QStringLiteral("Media files (")), qPrintable(filters.front()));
            QCOMPARE(filters.back(), QStringLiteral("All files (*)"));
            // Shown without its long list of patterns.
            QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Media files"));
            const QStringList patterns = filters.front().section(u'(', 1).chopped(1).split(u' ');
            // What the test media are, and GStreamer here plays.
            for (const char* type : {"mp4", "mkv", "webm", "ogv", "ogg", "avi", "ts", "wav", "mp3", "flac", "MP4"})
                QVERIFY2(patterns.contains(QStringLiteral("*.") + QLatin1String(type)), type);
            // Pictures, texts and documents are no media files.
            for (const char* type : {"png", "jpg", "txt", "pdf", "srt", "html", "zip", "dat"})
                QVERIFY2(!patterns.contains(QStringLiteral("*.") + QLatin1String(type)), type);
            // The media files are listed, other files are not.
            QVERIFY(QDir::match(patterns, QStringLiteral("clip.mkv")));
            QVERIFY(!QDir::match(patterns, QStringLiteral("notes.txt")));
        });
    }

    // The dialog starts in the folder used last, in another window made
    // later (another run of the program: the settings are read afresh).
    void dialogStartsInTheFolderUsedLast()
    {
        QTemporaryDir folder;
        const QString copy = folder.filePath(QStringLiteral("clip.mkv"));
        QVERIFY(QFile::copy(TestMedia("av.mkv"), copy));
        const auto boxes = OpenThroughDialog(*form, copy);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(form->windowTitle(), Title(copy));

        newForm();
        QString shown;
        withDialog([&](QFileDialog* dialog) { shown = dialog->directory().absolutePath(); });
        QCOMPARE(shown, QDir(folder.path()).absolutePath());
        QCOMPARE(QSettings().value(QStringLiteral("open/lastFolder")).toString(), QDir(folder.path()).absolutePath());
    }

    // Most recent first, ten at most, each once; failed opens are not kept;
    // kept across windows; a file gone is disabled; choosing one plays it.
    void recentFiles()
    {
        QCOMPARE(form->recentFiles(), QStringList());
        QVERIFY(!form->menuRecent->menuAction()->isEnabled());
        // "Recent files" is in the panel's context menu.
        QVERIFY(form->panelVideo->actions().contains(form->menuRecent->menuAction()));
        QCOMPARE(form->menuRecent->title(), QStringLiteral("Recent files"));

        QTemporaryDir folder;
        const QString gone = folder.filePath(QStringLiteral("gone & back.mkv"));
        QVERIFY(QFile::copy(TestMedia("av.mkv"), gone));
        const QStringList names = {"v25.mp4", "v25.webm", "v25.ogv", "v25.avi", "v2997.mp4", "av.mkv",
                                   "tone.wav", "tone.ogg", "tone.flac", "vfr.mkv", "rot90.mp4"};
        QStringList opened;
        for (const QString& name : names) {
            opened.prepend(TestMedia(name));
            form->OpenAndPlay(TestMedia(name));
        }
        form->OpenAndPlay(gone);
        opened.prepend(gone);
        // A file that fails to open is not offered.
        const auto boxes = AnswerErrorBoxes([&] { form->OpenAndPlay(TestMedia("text.mp4")); });
        QCOMPARE(boxes.size(), 1);
        // Opened again: to the front, not twice.
        form->OpenAndPlay(TestMedia("tone.wav"));
        opened.removeAll(TestMedia("tone.wav"));
        opened.prepend(TestMedia("tone.wav"));
        const QStringList expected = opened.mid(0, TRecentFiles::kRecentFiles);
        QCOMPARE(expected.size(), 10);
        QCOMPARE(form->recentFiles(), expected);
        QCOMPARE(menuFiles(), expected);
        QVERIFY(form->menuRecent->menuAction()->isEnabled());
        QCOMPARE(form->menuRecent->actions().at(1)->text(), QString(gone).replace(u'&', QStringLiteral("&&")));

        // Another window, as the next run: the same list; a file that is no
        // longer there is shown disabled.
        QVERIFY(QFile::remove(gone));
        newForm();
        QCOMPARE(form->recentFiles(), expected);
        emit form->menuRecent->aboutToShow();
        QCOMPARE(menuFiles(), expected);
        for (QAction* a : form->menuRecent->actions())
            QCOMPARE(a->isEnabled(), a->data().toString() != gone);

        // Choosing one opens and plays it, and brings it to the front.
        QAction* chosen = form->menuRecent->actions().at(3);
        const QString path = chosen->data().toString();
        chosen->trigger();
        QTRY_COMPARE(form->windowTitle(), Title(path));
        QTRY_VERIFY(player().Playing() && PositionOf(player()) > 3);
        QCOMPARE(form->recentFiles().front(), path);
        QCOMPARE(form->recentFiles().size(), 10);
        QCOMPARE(form->recentFiles().count(path), 1);
    }
};

int main(int argc, char* argv[])
{
    // Before Qt reads any setting: this run's own settings folder.
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    NameTheApplication();
    OpeningTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "OpeningTest.moc"
