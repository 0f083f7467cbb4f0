#pragma once
// The play list's entries, without the window: the files in their order,
// the one playing, which could not be opened and why, and what follows
// which under the repeat mode. The list view shows it and drags its rows
// (a model of its own); TPlayQueue plays from it and keeps it in the
// settings.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <vector>

enum class TRepeat {
    Once,    // to the end of the list, then stop
    OneFile, // the file playing again and again
    List,    // the whole list again and again
};

// "Play once", "Repeat one file", "Repeat the list".
QString RepeatText(TRepeat ARepeat);
// As kept in the settings; anything unknown is Once.
QString RepeatKey(TRepeat ARepeat);
TRepeat RepeatFromKey(const QString& AKey);

class TPlayList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        // Why the entry could not be opened or played; empty for one that can.
        FailureRole,
        CurrentRole,
    };

    explicit TPlayList(QObject* AParent = nullptr);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    Qt::DropActions supportedDropActions() const override;
    bool removeRows(int ARow, int ACount, const QModelIndex& AParent = QModelIndex()) override;
    // Where the list view drops rows dragged inside it.
    bool moveRows(const QModelIndex& ASourceParent, int ASourceRow, int ACount, const QModelIndex& ADestParent,
                  int ADestChild) override;

    int Count() const { return static_cast<int>(FEntries.size()); }
    QStringList Paths() const;
    QString Path(int ARow) const;
    QString Failure(int ARow) const;

    // The entry playing (or, after a restart, the one that was): -1 for none.
    int Current() const { return FCurrent; }
    void SetCurrent(int ARow);

    // A new list: nothing is current, nothing failed.
    void Replace(const QStringList& APaths);
    // Added at the end; the current entry stays.
    void Append(const QStringList& APaths);
    void Clear();
    void MarkFailed(int ARow, const QString& AReason);
    void MarkOpened(int ARow);

    TRepeat Repeat() const { return FRepeat; }
    void SetRepeat(TRepeat ARepeat);

    // The entry that plays next: at the end of the file playing
    // (AEndOfFile), or asked for by the user. Entries that could not be
    // opened are passed over; only "Repeat the list" goes round from the
    // end to the start, and "Repeat one file" repeats only at the end of a
    // file. -1 where nothing follows.
    int Next(bool AEndOfFile) const;
    // The entry before the current one, likewise; -1 where there is none.
    int Previous() const;

    // The media files of a folder (not of its subfolders), whose names
    // match one of APatterns, in natural order: "2" before "10", letters
    // without regard to case.
    static QStringList FolderMedia(const QString& AFolder, const QStringList& APatterns);

signals:
    // The entries, their order, the current one or the repeat mode changed.
    void listChanged();

private:
    struct Entry {
        QString path;
        QString failure;
        // Tells entries apart whatever their rows and paths.
        quint64 id;
    };
    // Where the search for the next entry starts.
    int StartRow() const;
    void EntryChanged(int ARow);

    std::vector<Entry> FEntries;
    int FCurrent = -1;
    // With no current entry: the entry that comes next (0: none, the end);
    // kept by id, so that moving rows keeps it.
    quint64 FFollowing = 0;
    quint64 FLastId = 0;
    TRepeat FRepeat = TRepeat::Once;
};
