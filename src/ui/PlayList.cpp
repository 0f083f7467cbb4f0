/*
 * Holds the play list as a Qt list model and works out which row plays next or before. FCurrent is
 * a row number, so it is shifted when rows are removed or moved; while no row is current,
 * FFollowing holds the id of the entry to come next, and StartRow turns either of them into the
 * row where Next begins. Changes to the rows sit between the model's begin and end calls, and
 * listChanged goes out after them, so listeners see the finished state. Failed entries stay in the
 * list, but Next and Previous pass over them.
 */
#include "PlayList.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QLocale>
#include <QStyle>

#include <algorithm>

QString RepeatText(TRepeat ARepeat)
{
    switch (ARepeat) {
    case TRepeat::OneFile:
        return QStringLiteral("Repeat one file");
    case TRepeat::List:
        return QStringLiteral("Repeat the list");
    case TRepeat::Once:
        break;
    }
    return QStringLiteral("Play once");
}

// RepeatFromKey reads these same strings back, so the two functions must change together; keys
// already stored under another spelling would be read as Once.
QString RepeatKey(TRepeat ARepeat)
{
    switch (ARepeat) {
    case TRepeat::OneFile:
        return QStringLiteral("file");
    case TRepeat::List:
        return QStringLiteral("list");
    case TRepeat::Once:
        break;
    }
    return QStringLiteral("once");
}

TRepeat RepeatFromKey(const QString& AKey)
{
    if (AKey == QLatin1String("file"))
        return TRepeat::OneFile;
    if (AKey == QLatin1String("list"))
        return TRepeat::List;
    return TRepeat::Once;
}

TPlayList::TPlayList(QObject* AParent)
    : QAbstractListModel(AParent)
{
}

int TPlayList::rowCount(const QModelIndex& AParent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return AParent.isValid() ? 0 : Count();
}

QVariant TPlayList::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= Count())
        return {};
    const Entry& entry = FEntries[static_cast<std::size_t>(AIndex.row())];
    const bool current = AIndex.row() == FCurrent;
    switch (ARole) {
    case Qt::DisplayRole:
        // The reason on a second line: seen without hovering.
        return entry.failure.isEmpty() ? QFileInfo(entry.path).fileName()
                                       : QFileInfo(entry.path).fileName() + u'\n' + entry.failure;
    case Qt::ToolTipRole:
        return entry.failure.isEmpty() ? entry.path : entry.path + u'\n' + entry.failure;
    case Qt::FontRole:
        if (current) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::DecorationRole:
        // Only where there is a style to draw with: the list is also used
        // without a window.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // A failure outranks the playing mark: an entry both current and failed shows the
            // warning, though its name stays bold.
            if (!entry.failure.isEmpty())
                return app->style()->standardIcon(QStyle::SP_MessageBoxWarning);
            if (current)
                return app->style()->standardIcon(QStyle::SP_MediaPlay);
            // A blank of the same size: every name starts at one place.
            const int side = app->style()->pixelMetric(QStyle::PM_ListViewIconSize);
            QPixmap blank(side, side);
            blank.fill(Qt::transparent);
            return QIcon(blank);
        }
        return {};
    case PathRole:
        return entry.path;
    case FailureRole:
        return entry.failure;
    case CurrentRole:
        return current;
    default:
        return {};
    }
}

Qt::ItemFlags TPlayList::flags(const QModelIndex& AIndex) const
{
    // Rows are dropped between rows, never onto one.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions TPlayList::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool TPlayList::removeRows(int ARow, int ACount, const QModelIndex& AParent)
{
    if (AParent.isValid() || ARow < 0 || ACount <= 0 || ARow + ACount > Count())
        return false;
    // The file playing goes on playing; removed, it has no entry to be
    // marked, and what follows it is what followed the removed rows.
    const int following = FCurrent >= 0 ? -1 : StartRow();
    // The id must be read before the erase, while the row numbers still hold. With five rows and
    // row 1 current, removing rows 1 and 2 stores the id of row 3. Removing through the last row
    // stores 0, which no entry has since ids start at 1, so StartRow then gives the end. While an
    // entry is current, following is -1 and the second test cannot match.
    if ((FCurrent >= ARow && FCurrent < ARow + ACount) || (following >= ARow && following < ARow + ACount))
        FFollowing = ARow + ACount < Count() ? FEntries[static_cast<std::size_t>(ARow + ACount)].id : 0;
    beginRemoveRows(QModelIndex(), ARow, ARow + ACount - 1);
    FEntries.erase(FEntries.begin() + ARow, FEntries.begin() + ARow + ACount);
    // Rows below the gap move up: a current row 5 becomes 3 when rows 1 and 2 go.
    if (FCurrent >= ARow + ACount)
        FCurrent -= ACount;
    else if (FCurrent >= ARow)
        FCurrent = -1;
    endRemoveRows();
    emit listChanged();
    return true;
}

bool TPlayList::moveRows(const QModelIndex& ASourceParent, int ASourceRow, int ACount,
                         const QModelIndex& ADestParent, int ADestChild)
{
    if (ASourceParent.isValid() || ADestParent.isValid() || ACount <= 0 || ASourceRow < 0 ||
        ASourceRow + ACount > Count() || ADestChild < 0 || ADestChild > Count())
        return false;
    // Onto itself, or just after itself: nothing moves (and Qt refuses it).
    if (ADestChild >= ASourceRow && ADestChild <= ASourceRow + ACount)
        return false;
    if (!beginMoveRows(QModelIndex(), ASourceRow, ASourceRow + ACount - 1, QModelIndex(), ADestChild))
        return false;
    // ADestChild is the gap to drop into, counted before the move. Moving row 1 of A B C D to gap
    // 3 rotates B and C and gives A C B D: B ends in row 2, as 1 + (3 - 1 - 1), and C, which made
    // room, goes from row 2 to 1.
    const auto first = FEntries.begin() + ASourceRow;
    const auto last = first + ACount;
    const auto to = FEntries.begin() + ADestChild;
    if (ADestChild < ASourceRow)
        std::rotate(to, first, last);
    else
        std::rotate(first, last, to);
    // The current entry moves with its row, or makes room for those moved.
    if (FCurrent >= ASourceRow && FCurrent < ASourceRow + ACount)
        FCurrent += ADestChild < ASourceRow ? ADestChild - ASourceRow : ADestChild - ASourceRow - ACount;
    else if (ADestChild < ASourceRow && FCurrent >= ADestChild && FCurrent < ASourceRow)
        FCurrent += ACount;
    else if (ADestChild > ASourceRow && FCurrent >= ASourceRow + ACount && FCurrent < ADestChild)
        FCurrent -= ACount;
    endMoveRows();
    emit listChanged();
    return true;
}

QStringList TPlayList::Paths() const
{
    QStringList paths;
    for (const Entry& entry : FEntries)
        paths << entry.path;
    return paths;
}

QString TPlayList::Path(int ARow) const
{
    return ARow >= 0 && ARow < Count() ? FEntries[static_cast<std::size_t>(ARow)].path : QString();
}

QString TPlayList::Failure(int ARow) const
{
    return ARow >= 0 && ARow < Count() ? FEntries[static_cast<std::size_t>(ARow)].failure : QString();
}

// The result is Count() when the last entry is current or nothing is left to follow, so callers
// must check it before using it as an index.
int TPlayList::StartRow() const
{
    if (FCurrent >= 0)
        return FCurrent + 1;
    for (int row = 0; row < Count(); ++row)
        if (FEntries[static_cast<std::size_t>(row)].id == FFollowing)
            return row;
    return Count();
}

// Rows out of range are ignored, so SetCurrent can pass the old and the new row even when one is
// -1.
void TPlayList::EntryChanged(int ARow)
{
    if (ARow >= 0 && ARow < Count())
        emit dataChanged(index(ARow), index(ARow));
}

// Any row out of range means no current entry. Both the old and the new row are announced, since
// the bold font and the icon move from one to the other.
void TPlayList::SetCurrent(int ARow)
{
    const int row = ARow >= 0 && ARow < Count() ? ARow : -1;
    if (row == FCurrent)
        return;
    const int was = FCurrent;
    FCurrent = row;
    EntryChanged(was);
    EntryChanged(row);
    emit listChanged();
}

// The ids go on counting from the last list, so an old id never matches a new entry. With nothing
// current, the first entry is set to follow, and Next starts at row 0.
void TPlayList::Replace(const QStringList& APaths)
{
    beginResetModel();
    FEntries.clear();
    for (const QString& path : APaths)
        FEntries.push_back({path, {}, ++FLastId});
    FCurrent = -1;
    FFollowing = FEntries.empty() ? 0 : FEntries.front().id;
    endResetModel();
    emit listChanged();
}

void TPlayList::Append(const QStringList& APaths)
{
    if (APaths.isEmpty())
        return;
    // Qt wants the first and last new row, both included: two files added to three rows give 3 and
    // 4.
    beginInsertRows(QModelIndex(), Count(), Count() + static_cast<int>(APaths.size()) - 1);
    // True for an empty list, or after a removal that reached the end and took the current or
    // following entry. Without a new FFollowing the search would start past the files just added.
    const bool atTheEnd = FCurrent < 0 && StartRow() == Count();
    for (const QString& path : APaths)
        FEntries.push_back({path, {}, ++FLastId});
    // Nothing current and nothing left to follow: the first added follows.
    if (atTheEnd)
        FFollowing = FEntries[static_cast<std::size_t>(Count() - APaths.size())].id;
    endInsertRows();
    emit listChanged();
}

void TPlayList::Clear()
{
    Replace({});
}

// An empty failure text means playable, so an empty reason is replaced by a general one; otherwise
// the entry would not be passed over.
void TPlayList::MarkFailed(int ARow, const QString& AReason)
{
    if (ARow < 0 || ARow >= Count())
        return;
    FEntries[static_cast<std::size_t>(ARow)].failure = AReason.isEmpty() ? QStringLiteral("cannot be played") : AReason;
    EntryChanged(ARow);
    emit listChanged();
}

// Clearing the reason lets Next and Previous choose the entry again. An entry without one sends no
// signal.
void TPlayList::MarkOpened(int ARow)
{
    if (ARow < 0 || ARow >= Count() || FEntries[static_cast<std::size_t>(ARow)].failure.isEmpty())
        return;
    FEntries[static_cast<std::size_t>(ARow)].failure.clear();
    EntryChanged(ARow);
    emit listChanged();
}

void TPlayList::SetRepeat(TRepeat ARepeat)
{
    if (ARepeat == FRepeat)
        return;
    FRepeat = ARepeat;
    emit listChanged();
}

// With four rows, row 2 current and row 3 failed, Once gives -1, while List goes round and tries
// rows 0, 1 and 2 in that order.
int TPlayList::Next(bool AEndOfFile) const
{
    const auto playable = [this](int row) { return FEntries[static_cast<std::size_t>(row)].failure.isEmpty(); };
    // A failed current entry is not repeated; the search goes on down the list, as it does when
    // the user asks for the next file.
    if (AEndOfFile && FRepeat == TRepeat::OneFile && FCurrent >= 0 && playable(FCurrent))
        return FCurrent;
    const int first = StartRow();
    for (int row = first; row < Count(); ++row)
        if (playable(row))
            return row;
    // Round to the start, as far as the current entry itself: a list of one
    // file plays it again.
    if (FRepeat == TRepeat::List)
        for (int row = 0; row < first && row < Count(); ++row)
            if (playable(row))
                return row;
    return -1;
}

// With row 0 of three current, last is -1 and the first loop finds nothing; under List the second
// tries rows 2, 1 and 0, so a single playable file comes back as its own predecessor.
int TPlayList::Previous() const
{
    const auto playable = [this](int row) { return FEntries[static_cast<std::size_t>(row)].failure.isEmpty(); };
    // Before the current entry, or before the place of the one removed.
    const int last = (FCurrent >= 0 ? FCurrent : StartRow()) - 1;
    for (int row = last; row >= 0; --row)
        if (playable(row))
            return row;
    if (FRepeat == TRepeat::List)
        for (int row = Count() - 1; row > last && row >= 0; --row)
            if (playable(row))
                return row;
    return -1;
}

QStringList TPlayList::FolderMedia(const QString& AFolder, const QStringList& APatterns)
{
    QDir folder(AFolder);
    // Names are matched as the open dialog matches them: by its patterns,
    // which name both cases where case matters.
    const QFileInfoList found =
        folder.entryInfoList(APatterns, QDir::Files | QDir::NoDotAndDotDot,
                             QDir::NoSort);
    QStringList names;
    for (const QFileInfo& file : found)
        names << file.fileName();
    // The C locale's collation compares code points and has no numeric
    // mode: there, English collation stands in.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    // Numeric mode compares runs of digits by value, which puts "2" before "10".
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        // Names equal but for case still have one order.
        return order != 0 ? order < 0 : a < b;
    });
    // The bare names were sorted; the paths are made absolute, so entries do not depend on the
    // working directory.
    QStringList paths;
    for (const QString& name : names)
        paths << folder.absoluteFilePath(name);
    return paths;
}
