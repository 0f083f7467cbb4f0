/*
 * Answers property reads and method calls that Qt D-Bus delivers to the two adaptors. Most reads
 * fetch the present value from the one TMpris both share, so nothing is cached here that could go
 * stale; the rest are constants or texts set by the build. Setters and slots hand their arguments
 * to TMpris unchecked, so ranges and state have to be dealt with there.
 */
#include "MprisAdaptors.h"

#include "Mpris.h"

#ifndef TOVARO_DESKTOP_ENTRY
#error TOVARO_DESKTOP_ENTRY must name the desktop file, as the build gives it
#endif
#ifndef TOVARO_MIME_TYPES
#error TOVARO_MIME_TYPES must be the MIME types of the desktop file
#endif

TMprisRootAdaptor::TMprisRootAdaptor(QObject* AObject, TMpris& AMpris) : QDBusAbstractAdaptor(AObject), FMpris(AMpris)
{
}

bool TMprisRootAdaptor::CanSetFullscreen() const { return FMpris.CanSetFullscreen(); }
bool TMprisRootAdaptor::Fullscreen() const { return FMpris.Fullscreen(); }
void TMprisRootAdaptor::SetFullscreen(bool AOn) { FMpris.SetFullscreen(AOn); }
QString TMprisRootAdaptor::Identity() const { return QStringLiteral("Tovaro"); }
QString TMprisRootAdaptor::DesktopEntry() const { return QStringLiteral(TOVARO_DESKTOP_ENTRY); }
QStringList TMprisRootAdaptor::SupportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList TMprisRootAdaptor::SupportedMimeTypes() const
{
    // Empty parts are dropped because a desktop file's list may end in a semicolon:
    // "audio/ogg;video/mp4;" gives two types, where a plain split would add an empty third.
    return QStringLiteral(TOVARO_MIME_TYPES).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void TMprisRootAdaptor::Raise() { FMpris.Raise(); }
void TMprisRootAdaptor::Quit() { FMpris.Quit(); }

TMprisPlayerAdaptor::TMprisPlayerAdaptor(QObject* AObject, TMpris& AMpris)
    : QDBusAbstractAdaptor(AObject), FMpris(AMpris)
{
}

QString TMprisPlayerAdaptor::PlaybackStatus() const { return FMpris.PlaybackStatus(); }
double TMprisPlayerAdaptor::Rate() const { return FMpris.Rate(); }
void TMprisPlayerAdaptor::SetRate(double ARate) { FMpris.SetRate(ARate); }
// The limits are the constants of TMpris, so what the bus is told changes together with them.
double TMprisPlayerAdaptor::MinimumRate() const { return TMpris::kMinimumRate; }
double TMprisPlayerAdaptor::MaximumRate() const { return TMpris::kMaximumRate; }
QVariantMap TMprisPlayerAdaptor::Metadata() const { return FMpris.Metadata(); }
double TMprisPlayerAdaptor::Volume() const { return FMpris.Volume(); }
void TMprisPlayerAdaptor::SetVolume(double AVolume) { FMpris.SetVolume(AVolume); }
qlonglong TMprisPlayerAdaptor::Position() const { return FMpris.Position(); }
bool TMprisPlayerAdaptor::CanGoNext() const { return FMpris.CanGoNext(); }
bool TMprisPlayerAdaptor::CanGoPrevious() const { return FMpris.CanGoPrevious(); }
// Play and pause both depend only on a file being open, not on whether it is playing now, so
// pausing doesn't turn either of them off.
bool TMprisPlayerAdaptor::CanPlay() const { return FMpris.FileOpen(); }
bool TMprisPlayerAdaptor::CanPause() const { return FMpris.FileOpen(); }
bool TMprisPlayerAdaptor::CanSeek() const { return FMpris.CanSeek(); }

void TMprisPlayerAdaptor::Next() { FMpris.Next(); }
void TMprisPlayerAdaptor::Previous() { FMpris.Previous(); }
void TMprisPlayerAdaptor::Pause() { FMpris.Pause(); }
void TMprisPlayerAdaptor::PlayPause() { FMpris.PlayPause(); }
void TMprisPlayerAdaptor::Stop() { FMpris.Stop(); }
void TMprisPlayerAdaptor::Play() { FMpris.Play(); }
void TMprisPlayerAdaptor::Seek(qlonglong AOffset) { FMpris.Seek(AOffset); }

void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& ATrackId, qlonglong APosition)
{
    // The bus passes the track as an object path, a D-Bus type of its own; TMpris takes it as
    // plain text.
    FMpris.SetPosition(ATrackId.path(), APosition);
}

void TMprisPlayerAdaptor::OpenUri(const QString& AUri) { FMpris.OpenUri(AUri); }
