/*
 * Shows the player on the session bus, reading its state from the form and running the bus's
 * commands on it. SetBus registers the object, notes the state in FTold and then asks for a name.
 * After that the form's playbackChanged leads to Announce, which sends what differs from FTold,
 * and its moved to AnnounceSeek. Commands other than Raise and Quit are handed to Later as
 * closures that check the state when they run, not when they were asked, since the file may have
 * changed in between.
 */
#include "Mpris.h"

#include "FormMain.h"
#include "LogQt.h"
#include "MprisAdaptors.h"
#include "PlayQueue.h"
#include "TrackBar.h"
#include "WindowKeys.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.tovaro");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// RequestName's flag and answers (the bus daemon's own numbers).
constexpr unsigned int kDoNotQueue = 4;
constexpr unsigned int kPrimaryOwner = 1;
constexpr unsigned int kAlreadyOwner = 4;

// Player time is in units of 100 ns.
constexpr std::int64_t kUnitsPerMicrosecond = 10;

// The volume slider's positions are decibels; the bus's volume is the
// loudness as a factor of full (1.0), 0 for silence.
double SliderToVolume(int APosition, int AMinimum)
{
    if (APosition <= AMinimum)
        return 0.0;
    // Position 0 gives 1.0, -20 gives 0.1 and -6 about 0.5.
    return std::pow(10.0, APosition / 20.0);
}

int VolumeToSlider(double AVolume, int AMinimum, int AMaximum)
{
    // Written as a negation so that NaN ends here too, along with zero and negative volumes, none
    // of which has a usable logarithm.
    if (!(AVolume > 0))
        return AMinimum;
    // 0.5 is -6.02 dB and becomes position -6, which reads back as 0.501: a client may see a
    // slightly different volume from the one it set. 2.0 would be +6 and is held to the slider's
    // maximum.
    const double db = 20.0 * std::log10(AVolume);
    return std::clamp(static_cast<int>(std::lround(db)), AMinimum, AMaximum);
}

} // namespace

TMpris::TMpris(TMainForm& AForm, QObject* AParent) : QObject(AParent), FForm(AForm)
{
    // The adaptors belong to this separate object, and registering it with ExportAdaptors puts
    // their interfaces on the bus.
    FObject = new QObject(this);
    new TMprisRootAdaptor(FObject, *this);
    FPlayer = new TMprisPlayerAdaptor(FObject, *this);
    connect(&FForm, &TMainForm::playbackChanged, this, [this] { Announce(); });
    connect(&FForm, &TMainForm::moved, this, [this] { AnnounceSeek(); });
}

void TMpris::SetBus(const QDBusConnection& ABus)
{
    FBus = ABus;
    if (!FBus->registerObject(kPath, FObject, QDBusConnection::ExportAdaptors)) {
        qCDebug(lcDesktop).noquote() << "the player's controls are not on the bus:" << FBus->lastError().message();
        // With no bus stored, Announce and AnnounceSeek send nothing.
        FBus.reset();
        return;
    }
    // A client that finds the name reads the current state itself, so only later changes need
    // telling. The name is asked for last, when the object behind it can already answer.
    FTold = {RootProperties(), PlayerProperties()};
    RequestName(kName, true);
}

// Tries AName and, if another process owns it, one more name with the process id, such as
// org.mpris.MediaPlayer2.tovaro.instance1234 for process 1234. That second try passes AFirst as
// false, so there is no third. FBus must be set.
void TMpris::RequestName(const QString& AName, bool AFirst)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("RequestName"));
    // Without this flag the daemon would put us in a queue for a taken name, and the fallback name
    // would be the wrong answer to that.
    call << AName << kDoNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(FBus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, AName, AFirst](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<unsigned int> reply = *w;
        if (reply.isError()) {
            qCDebug(lcDesktop).noquote() << "no name on the bus for the player's controls:" << reply.error().message();
            return;
        }
        if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner) {
            FBusName = AName;
            qCDebug(lcDesktop).noquote() << "the player's controls are on the bus as" << AName;
            emit nameTaken(AName);
            return;
        }
        // Another copy of the player has the name.
        if (AFirst)
            RequestName(kName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()),
                        false);
        else
            qCDebug(lcDesktop).noquote() << "the name" << AName << "is taken";
    });
}

// ---- what the bus reads ----

bool TMpris::FileOpen() const
{
    return FForm.FileOpen();
}

QString TMpris::PlaybackStatus() const
{
    if (!FileOpen())
        return QStringLiteral("Stopped");
    if (FForm.VantuPlayer1.Playing())
        return QStringLiteral("Playing");
    // An open file that is neither playing nor stopped counts as paused.
    return FForm.VantuPlayer1.State() == State_Stopped ? QStringLiteral("Stopped") : QStringLiteral("Paused");
}

double TMpris::Rate() const
{
    double rate = 1.0;
    // A file that is closed or cannot tell its rate is shown at normal speed.
    if (!FileOpen() || FAILED(FForm.VantuPlayer1.GetRate(rate)))
        return 1.0;
    return rate;
}

double TMpris::Volume() const
{
    // What is heard: nothing while muted.
    if (FForm.Muted())
        return 0.0;
    return SliderToVolume(FForm.trackBarVolume->position(), FForm.trackBarVolume->minimum());
}

// AUnits are in the player's current position units, which need not be times, so the player
// converts them to 100 ns first: 20,000,000 of those are 2,000,000 microseconds. Empty when the
// player cannot convert.
std::optional<qlonglong> TMpris::Microseconds(std::int64_t AUnits) const
{
    std::int64_t time = 0;
    if (FAILED(FForm.VantuPlayer1.TimeOfUnits(AUnits, time)))
        return std::nullopt;
    return time / kUnitsPerMicrosecond;
}

qlonglong TMpris::Position() const
{
    std::int64_t units = 0;
    if (!FileOpen() || FAILED(FForm.VantuPlayer1.GetPosition(units)))
        return 0;
    return Microseconds(units).value_or(0);
}

QString TMpris::TrackId() const
{
    // The number goes up when a different file name is noticed, so opening A, then B, then A again
    // gives three ids as long as each was asked for. SetPosition relies on this to tell an old
    // track from the current one.
    if (FForm.VantuPlayer1.FileName() != FTrackFile) {
        FTrackFile = FForm.VantuPlayer1.FileName();
        ++FTrack;
    }
    return FileOpen() ? QStringLiteral("/org/tovaro/track/%1").arg(FTrack) : kNoTrack;
}

QVariantMap TMpris::Metadata() const
{
    // The track id is there even without a file, as the NoTrack path.
    QVariantMap data{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId()))}};
    if (!FileOpen())
        return data;
    const QString file = QString::fromStdU16String(FForm.VantuPlayer1.FileName());
    data.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    std::string title;
    std::string artist;
    FForm.VantuPlayer1.GetTags(title, artist);
    // Without a title tag the file's name stands in, with its extension.
    data.insert(QStringLiteral("xesam:title"),
                title.empty() ? QFileInfo(file).fileName() : QString::fromStdString(title));
    if (!artist.empty())
        data.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(artist)});
    // An unknown length is left out rather than sent as 0. The value is a qlonglong because the
    // variant's type becomes the type on the bus.
    if (FForm.VantuPlayer1.Duration() > 0)
        if (const auto length = Microseconds(FForm.VantuPlayer1.Duration()))
            data.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(*length));
    return data;
}

bool TMpris::CanGoNext() const
{
    return FForm.PlayQueue().CanGoNext();
}

bool TMpris::CanGoPrevious() const
{
    return FForm.PlayQueue().CanGoPrevious();
}

bool TMpris::CanSeek() const
{
    // Without a known duration there is no end to measure a seek against, so Seek and SetPosition
    // do nothing either.
    return FileOpen() && FForm.VantuPlayer1.Duration() > 0;
}

bool TMpris::CanSetFullscreen() const
{
    return FileOpen() && FForm.VantuPlayer1.HasVideo();
}

bool TMpris::Fullscreen() const
{
    return FForm.VantuPlayer1.FullScreen();
}

QVariantMap TMpris::RootProperties() const
{
    return {{QStringLiteral("CanSetFullscreen"), CanSetFullscreen()}, {QStringLiteral("Fullscreen"), Fullscreen()}};
}

QVariantMap TMpris::PlayerProperties() const
{
    // The position is left out on purpose of this comparison: it changes all the time during
    // playback, so each Announce would send it. Jumps are told by Seeked instead.
    return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
            {QStringLiteral("Rate"), Rate()},
            {QStringLiteral("Volume"), Volume()},
            {QStringLiteral("Metadata"), Metadata()},
            {QStringLiteral("CanGoNext"), CanGoNext()},
            {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
            {QStringLiteral("CanPlay"), FileOpen()},
            {QStringLiteral("CanPause"), FileOpen()},
            {QStringLiteral("CanSeek"), CanSeek()}};
}

// ---- announcing ----

void TMpris::Announce()
{
    if (!FBus)
        return;
    Announce(kRootInterface, RootProperties(), FTold.root);
    Announce(kPlayerInterface, PlayerProperties(), FTold.player);
}

void TMpris::Announce(const QString& AInterface, const QVariantMap& ANow, QVariantMap& ATold)
{
    QVariantMap changed;
    // A key not told before yields an invalid variant and so counts as changed. A pause sends
    // PlaybackStatus alone if nothing else has moved.
    for (auto it = ANow.cbegin(); it != ANow.cend(); ++it)
        if (ATold.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (changed.isEmpty())
        return;
    // Stored before sending, so the next Announce compares with this state.
    ATold = ANow;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The empty list is for properties named as changed without a value; here the values are
    // always sent along.
    signal << AInterface << changed << QStringList();
    FBus->send(signal);
}

void TMpris::AnnounceSeek()
{
    // What the bus knows of the state first: a seek after a change of file
    // belongs to the new one.
    Announce();
    if (FBus)
        emit FPlayer->Seeked(Position());
}

// ---- what the bus asks ----

bool TMpris::WindowBlocked() const
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal)
        qCDebug(lcDesktop).noquote() << "a command from the bus is not run while" << modal->windowTitle()
                                     << "waits for an answer";
    return modal != nullptr;
}

void TMpris::Play()
{
    Later([this] {
        // Play on a playing file does nothing, and the same goes for Pause on one that is not
        // playing, so repeated commands do not reach the buttons.
        if (FileOpen() && !FForm.VantuPlayer1.Playing())
            FForm.Guarded([this] { FForm.buttonPlayClick(&FForm); });
    });
}

void TMpris::Pause()
{
    Later([this] {
        if (FileOpen() && FForm.VantuPlayer1.Playing())
            FForm.Guarded([this] { FForm.buttonPauseClick(&FForm); });
    });
}

void TMpris::PlayPause()
{
    Later([this] {
        FForm.Guarded([this] { KeyPlayPause(FForm); });
    });
}

void TMpris::Stop()
{
    Later([this] {
        if (FileOpen())
            FForm.Guarded([this] { FForm.buttonStopClick(&FForm); });
    });
}

void TMpris::Next()
{
    Later([this] {
        FForm.PlayQueue().PlayNext();
        FForm.NoteChange();
    });
}

void TMpris::Previous()
{
    Later([this] {
        FForm.PlayQueue().PlayPrevious();
        FForm.NoteChange();
    });
}

void TMpris::Seek(qlonglong AOffsetUs)
{
    Later([this, AOffsetUs] {
        if (!CanSeek())
            return;
        // Past the end goes on to the next file waiting, where there is one;
        // otherwise the seek stops at the end, as the keys do.
        const qlonglong duration = Microseconds(FForm.VantuPlayer1.Duration()).value_or(0);
        // At 55 s of a 60 s file, an offset of +10 s gives 65 s and goes on to the next file. With
        // no file waiting, the same offset goes to KeySeek.
        if (AOffsetUs > 0 && Position() + AOffsetUs >= duration && CanGoNext()) {
            Next();
            return;
        }
        // KeySeek is given milliseconds; the division drops what is below one.
        FForm.Guarded([this, AOffsetUs] { KeySeek(FForm, AOffsetUs / 1000); });
    });
}

void TMpris::SetPosition(const QString& ATrackId, qlonglong APositionUs)
{
    Later([this, ATrackId, APositionUs] {
        // A position meant for another file (one the bus saw before this one
        // opened) is not applied to this one.
        if (!CanSeek() || ATrackId != TrackId() || APositionUs < 0)
            return;
        const qlonglong duration = Microseconds(FForm.VantuPlayer1.Duration()).value_or(0);
        // A position past the end is ignored, not moved to the end; the end itself is allowed.
        // This bound also keeps the multiplication below from overflowing.
        if (APositionUs > duration)
            return;
        std::int64_t units = 0;
        // From microseconds to 100 ns and then to the player's units: 2,500,000 becomes 25,000,000
        // before UnitsAtTime converts it.
        if (FAILED(FForm.VantuPlayer1.UnitsAtTime(APositionUs * kUnitsPerMicrosecond, units)))
            return;
        FForm.Guarded([this, units] { FForm.SeekToFrame(units); });
    });
}

void TMpris::OpenUri(const QString& AUri)
{
    Later([this, AUri] {
        const QUrl url(AUri);
        if (!url.isLocalFile()) {
            qCDebug(lcDesktop).noquote() << "not opened, not a local file:" << AUri;
            return;
        }
        // The local path has its percent escapes decoded, and is made absolute so that it no
        // longer depends on the working directory.
        FForm.OpenAndPlay(QFileInfo(url.toLocalFile()).absoluteFilePath());
        FForm.NoteChange();
    });
}

void TMpris::SetRate(double ARate)
{
    Later([this, ARate] {
        if (!FileOpen())
            return;
        // A rate of 0 is taken as a pause; anything else goes to the player,
        // which turns away the speeds it does not play, and says so.
        if (ARate == 0) {
            // Pause goes through Later itself and does nothing if the file is not playing.
            Pause();
            return;
        }
        FForm.Guarded([this, ARate] { FForm.ShowRateResult(FForm.VantuPlayer1.SetRate(ARate)); });
    });
}

void TMpris::SetVolume(double AVolume)
{
    Later([this, AVolume] {
        TTrackBar* slider = FForm.trackBarVolume;
        // The closure holds the slider and AVolume by reference, so it may only run before this
        // call returns.
        FForm.Guarded([&] {
            // As a move of the slider: what it shows is heard, and a mute ends.
            slider->setPosition(VolumeToSlider(AVolume, slider->minimum(), slider->maximum()));
            FForm.SetMuted(false);
        });
    });
}

void TMpris::SetFullscreen(bool AOn)
{
    Later([this, AOn] {
        if (CanSetFullscreen())
            FForm.Guarded([this, AOn] { FForm.VantuPlayer1.SetFullScreen(AOn); });
    });
}

void TMpris::Raise()
{
    // A minimised window has to be shown again first; raising alone would not bring it back.
    if (FForm.isMinimized())
        FForm.showNormal();
    FForm.raise();
    FForm.activateWindow();
}

// The form is the context of the queued call, so the close is dropped if the form is destroyed
// before its turn comes.
void TMpris::Quit()
{
    // After the call has been answered: the bus sees no error for it.
    QMetaObject::invokeMethod(&FForm, [this] { FForm.close(); }, Qt::QueuedConnection);
}
