// Where files were stopped, without a window: which positions are kept, the
// text said on resuming, a file's key, and the store (finding, keeping,
// forgetting, the most recent files only, a damaged or unusable file, the
// state folder the environment names).
#include "ResumeStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

namespace {

// Qt Test's columns take qint64 (long long), not std::int64_t (long).
constexpr qint64 kSecond = resume::kSecond;
constexpr qint64 kMinute = 60 * kSecond;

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

TFileKey Key(int n)
{
    return {QStringLiteral("/films/%1.mkv").arg(n), 1000 + n, 1700000000000 + n};
}

// The environment variable as it was, put back when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    ~SavedVariable()
    {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray value_;
};

} // namespace

class ResumeStoreTest : public QObject {
    Q_OBJECT

    // Every change is written through QSaveFile, which waits for the disk:
    // the three hundred changes of one slot took most of a minute on a
    // busy disk. What is kept is the store's rule, not the disk's, so the
    // folder is in memory where the system has such a place.
    QTemporaryDir folder{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm/ResumeStoreTest-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/ResumeStoreTest-XXXXXX")};

    QString storeFile() const { return folder.filePath(QStringLiteral("state/tovaro/positions.json")); }

private slots:
    void init()
    {
        QVERIFY(folder.isValid());
        QDir(folder.filePath(QStringLiteral("state"))).removeRecursively();
    }

    // Kept: files of 5 minutes or more, stopped past their first minute
    // and before their last 5 %.
    void whatIsKept_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("kept");
        const qint64 ten = 10 * kMinute;
        QTest::newRow("5 min, stopped at 2 min") << 5 * kMinute << 2 * kMinute << true;
        QTest::newRow("just under 5 min") << 5 * kMinute - 1 << 2 * kMinute << false;
        QTest::newRow("a short clip") << 90 * kSecond << 70 * kSecond << false;
        QTest::newRow("length not known") << qint64(0) << 2 * kMinute << false;
        QTest::newRow("at the start") << ten << qint64(0) << false;
        QTest::newRow("at one minute") << ten << kMinute << false;
        QTest::newRow("just past one minute") << ten << kMinute + 1 << true;
        QTest::newRow("just before the last 5 %") << ten << 9 * kMinute + 30 * kSecond - 1 << true;
        QTest::newRow("where the last 5 % begin") << ten << 9 * kMinute + 30 * kSecond << false;
        QTest::newRow("at the end") << ten << ten << false;
        QTest::newRow("past the end") << ten << ten + kSecond << false;
        // The last 5 % of two hours are 6 minutes.
        QTest::newRow("2 h, stopped at 1:53") << 120 * kMinute << 113 * kMinute << true;
        QTest::newRow("2 h, stopped at 1:55") << 120 * kMinute << 115 * kMinute << false;
    }

    void whatIsKept()
    {
        QFETCH(qint64, length);
        QFETCH(qint64, position);
        QFETCH(bool, kept);
        QCOMPARE(WorthKeeping(length, position), kept);
        QCOMPARE(LongEnoughToResume(length), length >= 5 * kMinute);
    }

    // h:mm:ss of the position, cut to the second.
    void resumedText_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("41 min") << (41 * 60 + 7) * kSecond + 9 * kSecond / 10
                                << QStringLiteral("Resumed at 0:41:07 \u2014 Home: from the start");
        QTest::newRow("over an hour") << (3600 + 2 * 60 + 3) * kSecond
                                      << QStringLiteral("Resumed at 1:02:03 \u2014 Home: from the start");
        QTest::newRow("half a day") << 12 * 3600 * kSecond
                                    << QStringLiteral("Resumed at 12:00:00 \u2014 Home: from the start");
        QTest::newRow("a frame past 61 s") << 61 * kSecond + 400000
                                           << QStringLiteral("Resumed at 0:01:01 \u2014 Home: from the start");
    }

    void resumedText()
    {
        QFETCH(qint64, position);
        QFETCH(QString, text);
        QCOMPARE(ResumedText(position), text);
    }

    // A file's key is its absolute path, size and modification time; a
    // change to either of the last two makes it another file.
    void aChangedFileHasAnotherKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("none") << "none";
        QTest::newRow("size") << "size";
        QTest::newRow("modification time") << "time";
    }

    void aChangedFileHasAnotherKey()
    {
        QFETCH(QString, change);
        const QString path = folder.filePath(QStringLiteral("film.mkv"));
        Write(path, QByteArray(4096, 'x'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QDateTime then = QDateTime::fromMSecsSinceEpoch(1700000000123);
        QVERIFY(file.setFileTime(then, QFileDevice::FileModificationTime));
        file.close();
        const TFileKey before = TFileKey::Of(path);
        QCOMPARE(before.Path, path);
        QCOMPARE(before.Size, std::int64_t{4096});
        QCOMPARE(before.Modified, std::int64_t{1700000000123});

        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == "size") {
            file.seek(file.size());
            file.write("y");
        }
        // Writing moves the time on: put back, or moved, by hand.
        QVERIFY(file.setFileTime(change == "time" ? then.addSecs(1) : then, QFileDevice::FileModificationTime));
        file.close();
        const TFileKey after = TFileKey::Of(path);
        QCOMPARE(after == before, change == "none");
        QCOMPARE(TFileKey::Of(folder.filePath(QStringLiteral("missing.mkv"))).Path, QString());
    }

    // What is kept is found as it was kept; keeping again replaces it;
    // forgetting one file leaves the others.
    void keepFindAndForget()
    {
        TResumeStore store(storeFile());
        QVERIFY(!store.Find(Key(1).Path));
        // Forgetting with nothing kept writes nothing.
        QVERIFY(store.Forget(Key(1).Path));
        QVERIFY(!QFile::exists(storeFile()));

        QVERIFY(store.Keep(Key(1), 3 * kMinute));
        QVERIFY(store.Keep(Key(2), 4 * kMinute));
        auto kept = store.Find(Key(1).Path);
        QVERIFY(kept);
        QVERIFY(kept->File == Key(1));
        QCOMPARE(kept->Position, 3 * kMinute);

        TFileKey changed = Key(1);
        changed.Size += 1;
        QVERIFY(store.Keep(changed, 5 * kMinute + 1));
        kept = store.Find(Key(1).Path);
        QVERIFY(kept);
        QVERIFY(kept->File == changed);
        QCOMPARE(kept->Position, 5 * kMinute + 1);
        // A store of its own reads the same file: another run, or another
        // Tovaro beside this one.
        QCOMPARE(TResumeStore(storeFile()).Find(Key(2).Path)->Position, 4 * kMinute);

        QVERIFY(store.Forget(Key(1).Path));
        QVERIFY(!store.Find(Key(1).Path));
        QCOMPARE(store.Find(Key(2).Path)->Position, 4 * kMinute);
        const QByteArray before = Contents(storeFile());
        QVERIFY(store.Forget(Key(1).Path));
        QCOMPARE(Contents(storeFile()), before);
    }

    // The 300 files closed last are kept: one closed again counts as
    // closed last.
    void theMostRecentFilesOnly()
    {
        TResumeStore store(storeFile());
        const int most = resume::kMostFiles;
        for (int n = 0; n < most; ++n)
            QVERIFY(store.Keep(Key(n), 2 * kMinute + n));
        QVERIFY(store.Keep(Key(0), 3 * kMinute));
        QVERIFY(store.Keep(Key(most), 2 * kMinute));
        QVERIFY(store.Keep(Key(most + 1), 2 * kMinute));
        int found = 0;
        for (int n = 0; n < most + 2; ++n)
            if (store.Find(Key(n).Path))
                ++found;
        QCOMPARE(found, most);
        QVERIFY(!store.Find(Key(1).Path));
        QVERIFY(!store.Find(Key(2).Path));
        QCOMPARE(store.Find(Key(0).Path)->Position, 3 * kMinute);
        QCOMPARE(store.Find(Key(3).Path)->Position, 2 * kMinute + 3);
        QVERIFY(store.Find(Key(most + 1).Path));
        // The file lists them most recent first.
        const QJsonArray files = QJsonDocument::fromJson(Contents(storeFile())).object().value("files").toArray();
        QCOMPARE(files.size(), most);
        QCOMPARE(files.at(0).toObject().value("path").toString(), Key(most + 1).Path);
        QCOMPARE(files.at(2).toObject().value("path").toString(), Key(0).Path);
        QCOMPARE(files.at(most - 1).toObject().value("path").toString(), Key(3).Path);
    }

    // A store file that is not the store's finds nothing, and the next
    // change replaces it; an entry that is not whole is left out and the
    // others stand.
    void aDamagedStore_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("goodOneFound");
        const QByteArray good = R"({"path": "/films/7.mkv", "size": 1007, "modified": 1700000000007, "position": 1800000000})";
        QTest::newRow("not JSON") << QByteArray("where I stopped: 41 minutes in\n") << false;
        QTest::newRow("cut short") << QByteArray(R"({"files": [)") + good.left(30) << false;
        QTest::newRow("another kind of JSON") << QByteArray("[1, 2, 3]") << false;
        QTest::newRow("no list of files") << QByteArray(R"({"files": 3})") << false;
        QTest::newRow("entries not whole") << QByteArray(R"({"files": [{"path": "/films/1.mkv"}, )") + good +
                                                  R"(, {"path": "relative.mkv", "size": 1, "modified": 1, "position": 1},)"
                                                  R"( {"path": "/films/2.mkv", "size": -1, "modified": 1, "position": 1},)"
                                                  R"( {"path": "/films/3.mkv", "size": 1, "modified": 1, "position": 1.5}]})"
                                           << true;
    }

    void aDamagedStore()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, goodOneFound);
        QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
        Write(storeFile(), contents);
        TResumeStore store(storeFile());
        for (int n : {1, 2, 3})
            QVERIFY(!store.Find(Key(n).Path));
        QCOMPARE(bool(store.Find(Key(7).Path)), goodOneFound);
        if (goodOneFound)
            QCOMPARE(store.Find(Key(7).Path)->Position, std::int64_t{1800000000});
        QCOMPARE(Contents(storeFile()), contents);

        QVERIFY(store.Keep(Key(5), 2 * kMinute));
        QCOMPARE(store.Find(Key(5).Path)->Position, 2 * kMinute);
        QCOMPARE(bool(store.Find(Key(7).Path)), goodOneFound);
    }

    // A store that cannot be read or written finds nothing, keeps nothing
    // and says so as a warning; what stands in its place is left as it is.
    void anUnusableStore_data()
    {
        QTest::addColumn<QString>("inTheWay");
        QTest::newRow("a folder where the file goes") << "state/tovaro/positions.json";
        QTest::newRow("a file where the folder goes") << "state/tovaro";
    }

    void anUnusableStore()
    {
        QFETCH(QString, inTheWay);
        const QString path = folder.filePath(inTheWay);
        if (inTheWay.endsWith(QStringLiteral(".json"))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            Write(path, "something else");
        }
        TResumeStore store(storeFile());
        QVERIFY(!store.Find(Key(1).Path));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be kept in .*positions\\.json")));
        QVERIFY(!store.Keep(Key(1), 2 * kMinute));
        QVERIFY(!store.Find(Key(1).Path));
        QCOMPARE(QFileInfo(path).isDir(), inTheWay.endsWith(QStringLiteral(".json")));
        QVERIFY(QFileInfo::exists(path));
    }

    // $XDG_STATE_HOME/tovaro when that is an absolute path, else
    // ~/.local/state/tovaro.
    void theStateFolder_data()
    {
        QTest::addColumn<QString>("stateHome"); // "-": unset
        QTest::addColumn<QString>("folder");    // under the home folder when relative
        QTest::newRow("set") << "/var/tmp/somewhere" << "/var/tmp/somewhere/tovaro";
        QTest::newRow("unset") << "-" << ".local/state/tovaro";
        QTest::newRow("empty") << "" << ".local/state/tovaro";
        QTest::newRow("relative, so ignored") << "state" << ".local/state/tovaro";
    }

    void theStateFolder()
    {
        QFETCH(QString, stateHome);
        QFETCH(QString, folder);
        const SavedVariable home("HOME");
        const SavedVariable state("XDG_STATE_HOME");
        qputenv("HOME", QFile::encodeName(this->folder.path()));
        if (stateHome == "-")
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
        const QString expected = QDir::isAbsolutePath(folder) ? folder : this->folder.filePath(folder);
        QCOMPARE(StateFolder(), expected);
        QCOMPARE(TResumeStore::DefaultFileName(), expected + QStringLiteral("/positions.json"));
    }
};

QTEST_GUILESS_MAIN(ResumeStoreTest)
#include "ResumeStoreTest.moc"
