#pragma once
// Where files were stopped, kept from one run to the next: which positions
// are worth keeping, and the store, one small file in the user's state
// folder ($XDG_STATE_HOME/tovaro/positions.json, by default under
// ~/.local/state). Qt Core only: the rule and the store are tested without
// a window.
//
// Times are in 100 ns units from the start, as the player's TimeOfUnits
// gives them.
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace resume {

constexpr std::int64_t kSecond = 10'000'000;
// Only files at least this long start where they were stopped; shorter
// ones always start at their beginning.
constexpr std::int64_t kShortestFile = 5 * 60 * kSecond;
// Stopped within the first minute, or in the last 5 %, a file starts from
// its beginning next time: it had hardly begun, or it was as good as over.
constexpr std::int64_t kFirstMinute = 60 * kSecond;
constexpr std::int64_t kLastPercent = 5;

// The files the store keeps: the most recently closed.
constexpr int kMostFiles = 300;

} // namespace resume

// A file long enough to start where it was stopped.
bool LongEnoughToResume(std::int64_t ALength);
// Whether APosition in a file of ALength is kept when the file is closed
// (and where it stops otherwise is forgotten).
bool WorthKeeping(std::int64_t ALength, std::int64_t APosition);

// What the window says over the video when a file starts where it was
// stopped: "Resumed at 0:41:07 — Home: from the start".
QString ResumedText(std::int64_t APosition);

// A file as it was when its position was kept. One changed since (another
// size, another modification time) is another file: it starts from its
// beginning.
struct TFileKey {
    QString Path;              // absolute
    std::int64_t Size = -1;
    std::int64_t Modified = 0; // milliseconds since the epoch

    // The file as it is now; Path is empty when it is not there.
    static TFileKey Of(const QString& AFileName);
    bool operator==(const TFileKey&) const = default;
};

struct TKeptPosition {
    TFileKey File;
    std::int64_t Position = 0;
};

// The user's state folder for Tovaro: $XDG_STATE_HOME/tovaro where that is
// an absolute path, else ~/.local/state/tovaro.
QString StateFolder();

// The kept positions, most recently closed first. Each change reads the
// file again (another Tovaro may have closed files meanwhile) and writes it
// whole, atomically (QSaveFile). A file that cannot be read or written is
// said in the log (a write that failed also as a warning) and never stops
// anything: nothing is found in it, and one that cannot be read is not
// written over. One that is not the store's (damaged, or something else
// entirely) is replaced by the next change.
class TResumeStore {
public:
    explicit TResumeStore(QString AFileName = DefaultFileName());
    static QString DefaultFileName();
    const QString& FileName() const { return FFileName; }

    // What is kept for the file at APath (the file as it was then), if
    // anything.
    std::optional<TKeptPosition> Find(const QString& APath) const;
    // AFile's position, first of the most recent; older ones beyond
    // kMostFiles go. True when it was written.
    bool Keep(const TFileKey& AFile, std::int64_t APosition);
    // Whatever is kept for APath goes. True when nothing is kept for it any
    // more.
    bool Forget(const QString& APath);

private:
    enum class TRead { Read, Missing, NotOurs, Unreadable };
    TRead Load(QList<TKeptPosition>& AEntries) const;
    bool Save(const QList<TKeptPosition>& AEntries) const;

    QString FFileName;
};
