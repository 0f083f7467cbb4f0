// The play list without a window: what follows which under each repeat
// mode, at the ends, past entries that could not be opened; the entry
// playing when rows are removed or moved around it; a folder's media files
// in natural order.
#include "PlayList.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Paths differ only in one letter, so a whole list order can be written as a short string:
// Names(3) gives /media/a.mp4, /media/b.mp4, /media/c.mp4, and "bcade" spells five rows. The
// letter is counted up from 'a', so counts above 26 run past 'z'. A count of 0 gives an empty
// list.
QStringList Names(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("/media/%1.mp4").arg(QChar(u'a' + i));
    return names;
}

} // namespace

// Makes the enum known to Qt's meta-type system, through which the test table stores its cells and
// QFETCH reads them back.
Q_DECLARE_METATYPE(TRepeat)

class PlayListTest : public QObject {
    Q_OBJECT

private slots:
    // Each row streams its values in the order the columns are added, with matching types, and
    // QFETCH finds them by column name. As a row number, -1 stands for no entry: nothing current,
    // nothing to go on to.
    void nextAndPrevious_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("failed");
        QTest::addColumn<int>("current");
        QTest::addColumn<TRepeat>("repeat");
        QTest::addColumn<bool>("endOfFile");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        const TRepeat once = TRepeat::Once;
        const TRepeat file = TRepeat::OneFile;
        const TRepeat list = TRepeat::List;
        QTest::newRow("once: not started") << 3 << QList<int>{} << -1 << once << false << 0 << -1;
        QTest::newRow("once: first") << 3 << QList<int>{} << 0 << once << true << 1 << -1;
        QTest::newRow("once: middle") << 3 << QList<int>{} << 1 << once << false << 2 << 0;
        QTest::newRow("once: last stops") << 3 << QList<int>{} << 2 << once << true << -1 << 1;
        QTest::newRow("once: empty") << 0 << QList<int>{} << -1 << once << true << -1 << -1;
        // Only the end of the file repeats it: Next(true) gives row 2 again, while Previous
        // ignores this mode and gives 1.
        QTest::newRow("file: end of file again") << 3 << QList<int>{} << 2 << file << true << 2 << 1;
        QTest::newRow("file: asked moves on") << 3 << QList<int>{} << 1 << file << false << 2 << 0;
        QTest::newRow("file: asked at the last stops") << 3 << QList<int>{} << 2 << file << false << -1 << 1;
        // Without the mark, row 1 would be repeated at its end. Marked as failed, it is left for
        // row 2, so a file that cannot be opened is not tried over and over.
        QTest::newRow("file: failed file not again") << 3 << QList<int>{1} << 1 << file << true << 2 << 0;
        QTest::newRow("list: last round to first") << 3 << QList<int>{} << 2 << list << true << 0 << 1;
        QTest::newRow("list: first back to last") << 3 << QList<int>{} << 0 << list << false << 1 << 2;
        QTest::newRow("list: one file again") << 1 << QList<int>{} << 0 << list << true << 0 << 0;
        QTest::newRow("once: failed passed over") << 4 << QList<int>{2} << 1 << once << true << 3 << 0;
        QTest::newRow("once: failed before the first") << 4 << QList<int>{0, 1} << 2 << once << false << 3 << -1;
        QTest::newRow("once: failed to the end") << 4 << QList<int>{2, 3} << 1 << once << true << -1 << 0;
        // The search wraps and goes on skipping: from row 3 it passes 0 and 1 and lands on 2.
        // Backwards, row 2 is simply the one before.
        QTest::newRow("list: failed passed over round")
            << 4 << QList<int>{0, 1} << 3 << list << true << 2 << 2;
        // The search may come all the way round to the row it started from, here 1, when that is
        // the one row without a mark.
        QTest::newRow("list: only the current opens") << 3 << QList<int>{0, 2} << 1 << list << true << 1 << 1;
        // With every row marked, a wrapping search has nowhere to land; it must end after one
        // round and answer -1 instead of circling for ever.
        QTest::newRow("list: none opens") << 3 << QList<int>{0, 1, 2} << 1 << list << true << -1 << -1;
        QTest::newRow("file: none opens") << 2 << QList<int>{0, 1} << 0 << file << true << -1 << -1;
    }

    void nextAndPrevious()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, failed);
        QFETCH(int, current);
        QFETCH(TRepeat, repeat);
        QFETCH(bool, endOfFile);
        QFETCH(int, next);
        QFETCH(int, previous);
        TPlayList list;
        list.Replace(Names(count));
        list.SetRepeat(repeat);
        // The rows must be in the list before one of them can be made current, so Replace comes
        // first.
        list.SetCurrent(current);
        for (const int row : failed)
            list.MarkFailed(row, QStringLiteral("no such file"));
        // Marking leaves the current row where it is, even when the current row is itself among
        // the marked ones.
        QCOMPARE(list.Current(), current);
        QCOMPARE(list.Next(endOfFile), next);
        // Asked after Next on the same list, this also shows that Next only answers and does not
        // move: for "once: middle", Next gives 2 and Previous still gives 0, not 1.
        QCOMPARE(list.Previous(), previous);
        // Marks show with their reason; an entry opened again loses its mark.
        for (const int row : failed) {
            QCOMPARE(list.Failure(row), QStringLiteral("no such file"));
            QVERIFY(list.data(list.index(row), Qt::DisplayRole).toString().endsWith(QStringLiteral("\nno such file")));
            QVERIFY(list.data(list.index(row), Qt::ToolTipRole).toString().contains(QStringLiteral("no such file")));
        }
        if (!failed.isEmpty()) {
            // One mark is lifted, that of the first failed row; table rows without failures skip
            // this step.
            list.MarkOpened(failed.front());
            QVERIFY(list.Failure(failed.front()).isEmpty());
        }
    }

    // Rows removed or moved around the entry playing: it keeps its file,
    // and what follows it is what followed it before; removed, it is no
    // longer marked, and what followed it still follows.
    void playingEntryFollowsItsFile_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        // Used by moves alone, and counted before the move, as in Qt's moveRows: the rows go in
        // front of this one. Moving row 0 to 3 puts a before d, which gives "bcade" with a at row
        // 2.
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("currentAfter");
        QTest::addColumn<QString>("nextFile");
        QTest::addColumn<QString>("previousFile");
        QTest::newRow("remove before") << "remove" << 0 << 1 << 0 << 2 << "bcde" << 1 << "d" << "b";
        QTest::newRow("remove after") << "remove" << 3 << 2 << 0 << 1 << "abc" << 1 << "c" << "a";
        QTest::newRow("remove the playing") << "remove" << 2 << 1 << 0 << 2 << "abde" << -1 << "d" << "b";
        // With b playing and b and c gone, the follower is the first entry left behind the gap, d,
        // and the one before it is a.
        QTest::newRow("remove the playing and the next") << "remove" << 1 << 2 << 0 << 1 << "ade" << -1 << "d" << "a";
        QTest::newRow("remove the last, playing") << "remove" << 4 << 1 << 0 << 4 << "abcd" << -1 << "" << "d";
        QTest::newRow("move the playing down") << "move" << 0 << 1 << 3 << 0 << "bcade" << 2 << "d" << "c";
        QTest::newRow("move the playing up") << "move" << 3 << 1 << 0 << 3 << "dabce" << 0 << "a" << "";
        QTest::newRow("move two over the playing") << "move" << 0 << 2 << 4 << 2 << "cdabe" << 0 << "d" << "";
        QTest::newRow("move one before the playing") << "move" << 4 << 1 << 1 << 2 << "aebcd" << 3 << "d" << "b";
        // Row 1 put in front of row 2 is where it already stands. The move is refused, and the
        // unchanged order "abcde" marks this case for the checks in the test.
        QTest::newRow("move onto itself") << "move" << 1 << 1 << 2 << 1 << "abcde" << 1 << "c" << "a";
    }

    void playingEntryFollowsItsFile()
    {
        QFETCH(QString, operation);
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(int, to);
        QFETCH(int, current);
        QFETCH(QString, order);
        QFETCH(int, currentAfter);
        QFETCH(QString, nextFile);
        QFETCH(QString, previousFile);
        TPlayList list;
        list.Replace(Names(5));
        list.SetCurrent(current);
        // Created after the list is filled and its current row set, so it records just the signals
        // of the removal or move.
        QSignalSpy changed(&list, &TPlayList::listChanged);
        const bool done = operation == QLatin1String("remove") ? list.removeRows(row, count)
                                                               : list.moveRows({}, row, count, {}, to);
        QCOMPARE(done, order != QLatin1String("abcde"));
        // A refused operation must stay silent, and one that took effect must report at least
        // once.
        QCOMPARE(changed.isEmpty(), !done);
        QString now;
        for (const QString& path : list.Paths())
            now += path.section(u'/', -1).front();
        QCOMPARE(now, order);
        QCOMPARE(list.Current(), currentAfter);
        if (currentAfter >= 0) {
            // The row number may differ, but the path must be the one that stood at the old row
            // before the change.
            QCOMPARE(list.Path(currentAfter), Names(5)[current]);
            QVERIFY(list.data(list.index(currentAfter), TPlayList::CurrentRole).toBool());
        }
        // Turns the answer -1 into an empty string, which is how the table writes "nothing
        // follows". The repeat mode is not set here, so those empty ends rely on a new list not
        // wrapping round.
        const auto file = [&list](int at) { return at < 0 ? QString() : list.Path(at).section(u'/', -1).left(1); };
        QCOMPARE(file(list.Next(false)), nextFile);
        QCOMPARE(file(list.Previous()), previousFile);
    }

    // A list whose playing entry was removed, then moved around: what
    // followed it is found by its file, not by its row.
    void removedPlayingKeepsWhatFollowsThroughMoves()
    {
        TPlayList list;
        list.Replace(Names(4)); // a b c d
        list.SetCurrent(1);
        QVERIFY(list.removeRow(1)); // a c d, c follows
        QVERIFY(list.moveRows({}, 1, 1, {}, 3)); // a d c
        // By row, the answer would be d, which now stands at row 1; by file it is c, now at row 2.
        // Previous then gives d, the entry now in front of c, not a, which stood before the
        // removed b.
        QCOMPARE(list.Path(list.Next(false)), Names(4)[2]);
        QCOMPARE(list.Path(list.Previous()), Names(4)[3]);
    }

    // Added to a list played to its end, the first added comes next; added
    // to one that is playing, the current entry stays.
    void appendedFilesFollow()
    {
        TPlayList list;
        list.Replace(Names(2));
        list.SetCurrent(1);
        QCOMPARE(list.Next(true), -1);
        list.Append({QStringLiteral("/more/x.mp4"), QStringLiteral("/more/y.mp4")});
        QCOMPARE(list.Current(), 1);
        // Row 1 was the end a moment ago; the same question now finds the first added file at row
        // 2.
        QCOMPARE(list.Next(true), 2);
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Current(), -1);
        list.Append({QStringLiteral("/more/x.mp4")});
        // Clearing also forgets the place in the old list, so the new list begins at its first
        // row.
        QCOMPARE(list.Next(false), 0);
    }

    // The open dialog's patterns decide what is media; names in natural
    // order, whatever their case; folders and other files are left out.
    void folderInNaturalOrder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const char* name : {"clip10.mp4", "clip2.mp4", "Clip1.MKV", "clip1b.mkv", "clip 3.mp4", "notes.txt",
                                 "cover.jpg", "clip2.mp4.part"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A folder whose name fits the patterns, so leaving it out has to rest on its being a
        // folder.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("extras.mp4")));
        const QStringList patterns{QStringLiteral("*.mp4"), QStringLiteral("*.MP4"), QStringLiteral("*.mkv"),
                                   QStringLiteral("*.MKV")};
        QStringList names;
        for (const QString& path : TPlayList::FolderMedia(folder.path(), patterns)) {
            QVERIFY(QFileInfo(path).isAbsolute());
            names << QFileInfo(path).fileName();
        }
        // Digits compare as numbers, so 2 comes before 10, and the capital C does not set
        // Clip1.MKV apart. The blank counts: if it were skipped, "clip 3" would stand between 2
        // and 10.
        QCOMPARE(names, QStringList({QStringLiteral("clip 3.mp4"), QStringLiteral("Clip1.MKV"),
                                     QStringLiteral("clip1b.mkv"), QStringLiteral("clip2.mp4"),
                                     QStringLiteral("clip10.mp4")}));
        // A folder that does not exist gives an empty list.
        QVERIFY(TPlayList::FolderMedia(folder.filePath(QStringLiteral("missing")), patterns).isEmpty());
    }

    void repeatModesAreKeptByName()
    {
        // The modes are listed by hand, so a new one is not covered until it is added here.
        for (const TRepeat repeat : {TRepeat::Once, TRepeat::OneFile, TRepeat::List})
            QCOMPARE(RepeatFromKey(RepeatKey(repeat)), repeat);
        // A value from elsewhere plays once.
        QCOMPARE(RepeatFromKey(QStringLiteral("forever")), TRepeat::Once);
        QCOMPARE(RepeatText(TRepeat::List), QStringLiteral("Repeat the list"));
    }
};

// Runs with a QCoreApplication and no display, so the list code used here must not come to need a
// GUI application.
QTEST_GUILESS_MAIN(PlayListTest)
#include "PlayListTest.moc"
