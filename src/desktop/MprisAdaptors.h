/*
 * Declares what Qt's meta-object system turns into D-Bus interfaces: the class info gives the
 * interface name, and properties, public slots and signals become its members. Names and argument
 * types are therefore the protocol itself, and renaming a slot breaks its callers on the bus. Both
 * classes hang on a QObject that has to be registered with its adaptors exported, and both refer
 * to the same TMpris.
 */
#pragma once
// The two interfaces of a media player on the session bus, as desktops'
// media keys, panels and lock screens speak to it: the player as an
// application (org.mpris.MediaPlayer2) and its playback
// (org.mpris.MediaPlayer2.Player). They only pass calls on: TMpris reads
// the window and acts through its handlers.
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class TMpris;

// A property without WRITE is read-only on the bus; here only Fullscreen can be set. Qt D-Bus
// sends no PropertiesChanged for adaptor properties by itself, so TMpris has to announce their
// changes.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool CanSetFullscreen READ CanSetFullscreen)
    Q_PROPERTY(bool Fullscreen READ Fullscreen WRITE SetFullscreen)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // AObject becomes the parent and deletes the adaptor with itself; AMpris is kept as a
    // reference and must outlive any call.
    TMprisRootAdaptor(QObject* AObject, TMpris& AMpris);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool CanSetFullscreen() const;
    bool Fullscreen() const;
    void SetFullscreen(bool AOn);
    // False, as no track list interface is declared here beside these two.
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    TMpris& FMpris;
};

class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    TMprisPlayerAdaptor(QObject* AObject, TMpris& AMpris);

    QString PlaybackStatus() const;
    double Rate() const;
    void SetRate(double ARate);
    double MinimumRate() const;
    double MaximumRate() const;
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double AVolume);
    qlonglong Position() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;
    // Fixed at true: clients that read false here would take the player as not controllable at
    // all, whatever the other Can properties say.
    bool CanControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Relative, in microseconds, and may be negative: 5000000 asks for five seconds further on,
    // whereas the same number in SetPosition means five seconds from the start.
    void Seek(qlonglong AOffset);
    void SetPosition(const QDBusObjectPath& ATrackId, qlonglong APosition);
    void OpenUri(const QString& AUri);

signals:
    // Emitting it sends the signal on the bus; it carries the new position, not the distance
    // jumped.
    void Seeked(qlonglong APosition);

private:
    TMpris& FMpris;
};
