/*
 * Decides which stop positions deserve keeping and stores them as a JSON list. Every lookup or
 * change starts in Load, whose result separates a file that may be replaced (missing or foreign)
 * from one that must be left alone (unreadable). Keep and Forget alter the loaded list and pass it
 * to Save, which writes the file anew. Entries are matched by path alone: the stored size and time
 * go back to the caller, who compares them with the file as it is now.
 */
#include "ResumeStore.h"

#include "LogQt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace resume;

namespace {

// Save writes and EntryOf and Load read under these names, so changing one loses the positions
// already on disk.
const QString kFilesKey = QStringLiteral("files");
const QString kPathKey = QStringLiteral("path");
const QString kSizeKey = QStringLiteral("size");
const QString kModifiedKey = QStringLiteral("modified");
const QString kPositionKey = QStringLiteral("position");

// A whole number JSON holds exactly (a double below 2^53), not below AMin.
std::optional<std::int64_t> WholeNumber(const QJsonValue& AValue, std::int64_t AMin)
{
    if (!AValue.isDouble())
        return std::nullopt;
    const double d = AValue.toDouble();
    constexpr double kExact = 9007199254740992.0;
    // The range is tested before the cast below, since converting a double outside the integer's
    // range is undefined. The comparisons are negated so that a NaN would fail as well. 1.5 is
    // refused, and so is 2^53 itself.
    if (!(d >= double(AMin)) || !(std::abs(d) < kExact) || d != std::trunc(d))
        return std::nullopt;
    return std::int64_t(d);
}

std::optional<TKeptPosition> EntryOf(const QJsonValue& AValue)
{
    // A value that is no object becomes an empty one here, and is then refused for its empty path.
    const QJsonObject o = AValue.toObject();
    const QString path = o.value(kPathKey).toString();
    const auto size = WholeNumber(o.value(kSizeKey), 0);
    // A time before 1970 is negative, so only the limit of exact whole numbers bounds it.
    const auto modified = WholeNumber(o.value(kModifiedKey), std::numeric_limits<std::int64_t>::min());
    const auto position = WholeNumber(o.value(kPositionKey), 0);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !size || !modified || !position)
        return std::nullopt;
    return TKeptPosition{{path, *size, *modified}, *position};
}

} // namespace

bool LongEnoughToResume(std::int64_t ALength)
{
    // Inclusive: a file of exactly 5 minutes, 3,000,000,000 units, is long enough.
    return ALength >= kShortestFile;
}

bool WorthKeeping(std::int64_t ALength, std::int64_t APosition)
{
    // Both bounds are strict, and whole numbers avoid rounding. In a 10 minute file, 1:00 is not
    // kept, and neither is 9:30: 5,700,000,000 * 100 equals 6,000,000,000 * 95. A position read
    // from the store is below 2^53, so a hundred times it still fits 64 bits.
    return LongEnoughToResume(ALength) && APosition > kFirstMinute &&
           APosition * 100 < ALength * (100 - kLastPercent);
}

QString ResumedText(std::int64_t APosition)
{
    // Part seconds are dropped: 24,679,000,000 units are 2467 s, shown as 0:41:07. The hours are
    // not padded.
    const std::int64_t seconds = std::max<std::int64_t>(0, APosition / kSecond);
    return QStringLiteral("Resumed at %1:%2:%3 \u2014 Home: from the start")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TFileKey TFileKey::Of(const QString& AFileName)
{
    // A folder or a missing file gives the default key with its empty path. Links are followed for
    // the test but not resolved in the path, so one file reached by two paths has two entries.
    const QFileInfo info(AFileName);
    if (!info.isFile())
        return {};
    return {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

QString StateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path there is ignored, as the XDG base directories have it.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    // A base ending in a slash, such as /data/, still gives /data/tovaro.
    return QDir::cleanPath(base + QStringLiteral("/tovaro"));
}

TResumeStore::TResumeStore(QString AFileName)
    : FFileName(std::move(AFileName))
{
}

QString TResumeStore::DefaultFileName()
{
    return StateFolder() + QStringLiteral("/positions.json");
}

TResumeStore::TRead TResumeStore::Load(QList<TKeptPosition>& AEntries) const
{
    // Cleared before anything can fail, so that the list is empty after every result but Read;
    // Find relies on this.
    AEntries.clear();
    QFile file(FFileName);
    // Asked apart from opening: a missing file is the ordinary first run and may be created, while
    // one that fails to open must block Keep.
    if (!file.exists())
        return TRead::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcUi).noquote() << "where files were stopped cannot be read from" << FFileName << "-"
                                << file.errorString();
        return TRead::Unreadable;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // readAll returns what it got even when reading broke off. Without this test before the
    // parser's result, half a file would count as NotOurs and be written over.
    if (file.error() != QFileDevice::NoError) {
        qCDebug(lcUi).noquote() << "where files were stopped cannot be read from" << FFileName << "-"
                                << file.errorString();
        return TRead::Unreadable;
    }
    // An empty file fails as a parse error; a document whose top level is an array has an empty
    // object, and so no list.
    if (error.error != QJsonParseError::NoError || !document.object().value(kFilesKey).isArray()) {
        qCDebug(lcUi).noquote() << FFileName << "does not hold where files were stopped"
                                << (error.error != QJsonParseError::NoError ? "(" + error.errorString() + ")"
                                                                            : QString());
        return TRead::NotOurs;
    }
    // An entry that is not whole is left out; the others stand.
    for (const QJsonValue& value : document.object().value(kFilesKey).toArray())
        if (const auto entry = EntryOf(value); entry && AEntries.size() < kMostFiles)
            AEntries.append(*entry);
    // Also the result when entries were left out above; the next Save then drops them from the
    // file for good.
    return TRead::Read;
}

bool TResumeStore::Save(const QList<TKeptPosition>& AEntries) const
{
    QJsonArray files;
    for (const TKeptPosition& entry : AEntries)
        files.append(QJsonObject{{kPathKey, entry.File.Path},
                                 {kSizeKey, qint64(entry.File.Size)},
                                 {kModifiedKey, qint64(entry.File.Modified)},
                                 {kPositionKey, qint64(entry.Position)}});
    const QByteArray text = QJsonDocument(QJsonObject{{kFilesKey, files}}).toJson(QJsonDocument::Indented);
    const QString folder = QFileInfo(FFileName).absolutePath();
    // The old file stays as it was until commit succeeds. A failed open or a short write skips
    // commit, and what was written is discarded with this object.
    QSaveFile file(FFileName);
    QString failure;
    if (!QDir().mkpath(folder))
        failure = QStringLiteral("the folder %1 cannot be made").arg(folder);
    else if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        failure = file.errorString();
    if (failure.isEmpty())
        return true;
    qCWarning(lcUi).noquote() << "where files were stopped cannot be kept in" << FFileName << "-" << failure;
    return false;
}

std::optional<TKeptPosition> TResumeStore::Find(const QString& APath) const
{
    QList<TKeptPosition> entries;
    // The result can be ignored, since every failure leaves the list empty and ends in nullopt.
    Load(entries);
    for (const TKeptPosition& entry : std::as_const(entries))
        if (entry.File.Path == APath)
            return entry;
    return std::nullopt;
}

bool TResumeStore::Keep(const TFileKey& AFile, std::int64_t APosition)
{
    QList<TKeptPosition> entries;
    if (Load(entries) == TRead::Unreadable) {
        // Written over, what it holds would be lost for good.
        qCWarning(lcUi).noquote() << "where files were stopped cannot be kept in" << FFileName
                                  << "- it cannot be read, and is left as it is";
        return false;
    }
    // The older entry goes first, so that a path has one entry and moves to the front.
    entries.removeIf([&](const TKeptPosition& entry) { return entry.File.Path == AFile.Path; });
    entries.prepend({AFile, APosition});
    // With 300 entries loaded and a new path added there are 301, and the one closed longest ago
    // goes.
    while (entries.size() > kMostFiles)
        entries.removeLast();
    return Save(entries);
}

bool TResumeStore::Forget(const QString& APath)
{
    QList<TKeptPosition> entries;
    const TRead read = Load(entries);
    // There is nothing to remove, so nothing is written, and a foreign file stays untouched.
    if (read == TRead::Missing || read == TRead::NotOurs)
        return true;
    if (read == TRead::Unreadable)
        return false;
    // No entry for this path: the file is not rewritten.
    if (entries.removeIf([&](const TKeptPosition& entry) { return entry.File.Path == APath; }) == 0)
        return true;
    return Save(entries);
}
