#pragma once
// Tovaro as a media player of the desktop: media keys, the panel's and the
// lock screen's controls and tools such as playerctl reach it on the session
// bus, at /org/mpris/MediaPlayer2 under org.mpris.MediaPlayer2.tovaro (a
// second copy running takes org.mpris.MediaPlayer2.tovaro.instance<pid>).
//
// What the bus reads comes from the window and its player as they are; what
// it asks goes through the window's own handlers, so that it obeys the same
// rules as the buttons and keys (and a failure shows the same box). Every
// change is announced (PropertiesChanged) by comparing what the bus was last
// told with what holds now, whenever the window has handled something; every
// jump of the position is announced as Seeked.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class TMainForm;

class TMpris : public QObject {
    Q_OBJECT

public:
    // The slowest and fastest speeds the player plays.
    static constexpr double kMinimumRate = 0.01;
    static constexpr double kMaximumRate = 100.0;

    TMpris(TMainForm& AForm, QObject* AParent);

    // Puts the player on the bus and asks for its name; the answer comes
    // later, and only then do desktops see it.
    void SetBus(const QDBusConnection& ABus);
    // The name the player got on the bus; empty until it has one.
    QString BusName() const { return FBusName; }

    TMainForm& Form() const { return FForm; }

    // What the bus reads.
    QString PlaybackStatus() const;
    double Rate() const;
    double Volume() const;
    // Microseconds from the start; 0 without a file.
    qlonglong Position() const;
    QVariantMap Metadata() const;
    bool FileOpen() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanSeek() const;
    bool CanSetFullscreen() const;
    bool Fullscreen() const;

    // What the bus asks, through the window's handlers, once the call has
    // been answered: a handler may show a box, which waits for the user.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong AOffsetUs);
    void SetPosition(const QString& ATrackId, qlonglong APositionUs);
    void OpenUri(const QString& AUri);
    void SetRate(double ARate);
    void SetVolume(double AVolume);
    void SetFullscreen(bool AOn);
    void Raise();
    void Quit();

signals:
    // The player's name on the bus is taken (for tests and the log).
    void nameTaken(const QString& AName);

private:
    // What the bus was last told.
    struct TTold {
        QVariantMap root;
        QVariantMap player;
    };

    // While a box or dialog over the window waits for the user, the
    // window's buttons and keys do nothing, and neither does the bus.
    template <class Command>
    void Later(Command ACommand)
    {
        QMetaObject::invokeMethod(
            this,
            [this, command = std::move(ACommand)] {
                if (!WindowBlocked())
                    command();
            },
            Qt::QueuedConnection);
    }
    bool WindowBlocked() const;
    void RequestName(const QString& AName, bool AFirst);
    QVariantMap RootProperties() const;
    QVariantMap PlayerProperties() const;
    // Tells the bus what changed since it was last told.
    void Announce();
    void AnnounceSeek();
    void Announce(const QString& AInterface, const QVariantMap& ANow, QVariantMap& ATold);
    // The time on the bus (µs) of a position in player units.
    std::optional<qlonglong> Microseconds(std::int64_t AUnits) const;
    QString TrackId() const;

    TMainForm& FForm;
    std::optional<QDBusConnection> FBus;
    QObject* FObject = nullptr;
    class TMprisPlayerAdaptor* FPlayer = nullptr;
    QString FBusName;
    TTold FTold;
    // Counts the files opened: each is a track of its own. Brought up to
    // date whenever it is read, so that a call never meets the file before.
    mutable int FTrack = 0;
    mutable std::u16string FTrackFile;
};
