/*
 * Brings what is held into line with what is wanted. SetBus, SetNoBus and SetWanted record what
 * they are told and call Reconcile, which starts Inhibit or Release when FWanted and FHeld
 * disagree. On the bus either of them leaves its call in FCall and returns; Inhibited or Released
 * then takes the answer, clears FCall and reconciles again. A way that fails moves FWay on to the
 * next, and later videos start from there, not from the portal again.
 */
#include "IdleInhibitor.h"

#include "LogQt.h"
#include "XScreenSaver.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <memory>
#include <utility>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kReason = QStringLiteral("Playing a video");
// The portal's flag for the session going idle (the screen saver, the
// screen turning off, suspending when idle).
constexpr unsigned int kInhibitIdle = 8;
// A service that takes longer than this to answer is taken as failed: the
// window never waits for it, and the next change is not held up long.
constexpr int kCallTimeoutMs = 3000;
// At quit, what is held is let go within this.
constexpr int kQuitTimeoutMs = 1000;

// The portal's inhibition is an object of its own, closed at the path in AHandle; the screen saver
// service has one fixed path and tells its callers apart by the cookie. X11 must not come here:
// both callers deal with it before.
QDBusMessage ReleaseMessage(TIdleInhibitor::TWay AWay, const QString& AHandle, unsigned int ACookie)
{
    if (AWay == TIdleInhibitor::TWay::Portal)
        return QDBusMessage::createMethodCall(kPortalService, AHandle, kPortalRequest, QStringLiteral("Close"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("UnInhibit"));
    // The argument's C++ type decides its type on the bus, so the cookie has to stay an unsigned
    // int.
    call << ACookie;
    return call;
}

} // namespace

TIdleInhibitor::TIdleInhibitor(QObject* AParent) : QObject(AParent) {}

TIdleInhibitor::~TIdleInhibitor()
{
    // A call still on its way is answered first: an inhibition's answer is
    // its handle, which is what lets it go.
    if (FCall) {
        // Without this, the wait could run Inhibited or Released, and their Reconcile could start
        // a new call in the middle of the destruction.
        FCall->disconnect(this);
        // Bounded by the call's own timeout of 3000 ms; with the release below, the destructor
        // waits 4 seconds at the worst.
        FCall->waitForFinished();
        std::unique_ptr<QDBusPendingCallWatcher> call(std::exchange(FCall, nullptr));
        const QDBusMessage reply = call->reply();
        // A release that was on its way is not sent twice, whether it succeeded or not.
        if (!FCallInhibits)
            FHeld.reset();
        else if (!call->isError() && !reply.arguments().isEmpty())
            FHeld = FWay == TWay::Portal
                        ? THeld{TWay::Portal, reply.arguments().front().value<QDBusObjectPath>().path()}
                        : THeld{TWay::ScreenSaver, {}, reply.arguments().front().toUInt()};
    }
    if (!FHeld)
        return;
    if (FHeld->way == TWay::X11) {
        SuspendX11(false);
        return;
    }
    // Blocking, as a watcher would be destroyed with this object before the answer came.
    if (FBus) {
        const QDBusMessage reply =
            FBus->call(ReleaseMessage(FHeld->way, FHeld->handle, FHeld->cookie), QDBus::Block, kQuitTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCDebug(lcDesktop).noquote() << "the screen is left to sleep at quit:" << reply.errorMessage();
    }
}

void TIdleInhibitor::SetBus(const QDBusConnection& ABus)
{
    FBus = ABus;
    FBusKnown = true;
    // A video that began before the bus was known is caught up with here.
    Reconcile();
}

void TIdleInhibitor::SetNoBus()
{
    FBus.reset();
    FBusKnown = true;
    // The two ways that need a bus are skipped. If the X server refuses, Inhibit gives this way up
    // too and ends at None.
    FWay = TWay::X11;
    Reconcile();
}

void TIdleInhibitor::SetWanted(bool AWanted)
{
    if (FWanted == AWanted)
        return;
    FWanted = AWanted;
    Reconcile();
}

// Does nothing while a call is out, as its answer comes back here. If a video starts and stops
// before the portal answers, Inhibited stores the handle, and the Reconcile after it finds it held
// but not wanted and releases it.
void TIdleInhibitor::Reconcile()
{
    if (!FBusKnown || FCall)
        return;
    if (FWanted && !FHeld)
        Inhibit();
    else if (!FWanted && FHeld)
        Release();
}

void TIdleInhibitor::Inhibit()
{
    // Goes round again only after GiveUpWay has moved FWay on, so it ends with something held,
    // with a call sent, or at None.
    while (FWay != TWay::None) {
        QDBusMessage call;
        if (FWay == TWay::Portal) {
            call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit,
                                                  QStringLiteral("Inhibit"));
            call << FWindow << kInhibitIdle << QVariantMap{{QStringLiteral("reason"), kReason}};
        } else if (FWay == TWay::ScreenSaver) {
            call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver,
                                                  QStringLiteral("Inhibit"));
            call << QStringLiteral("Tovaro") << kReason;
        } else {
            if (SuspendX11(true)) {
                SetHeld(THeld{TWay::X11, {}, 0});
                return;
            }
            GiveUpWay(QStringLiteral("the X server has no screen saver to suspend"));
            continue;
        }
        if (!FBus) {
            GiveUpWay(QStringLiteral("there is no session bus"));
            continue;
        }
        // The answer is read by the way that was asked: an object path from the portal, a number
        // from the screen saver service.
        const TWay way = FWay;
        FCall = new QDBusPendingCallWatcher(FBus->asyncCall(call, kCallTimeoutMs), this);
        FCallInhibits = true;
        connect(FCall, &QDBusPendingCallWatcher::finished, this,
                [this, way](QDBusPendingCallWatcher* c) { Inhibited(c, way); });
        return;
    }
}

void TIdleInhibitor::Inhibited(QDBusPendingCallWatcher* ACall, TWay AWay)
{
    // Cleared before Reconcile, which would otherwise return at once. The watcher is still
    // emitting its signal, so it is deleted later and not here.
    FCall = nullptr;
    ACall->deleteLater();
    if (ACall->isError()) {
        GiveUpWay(ACall->error().message());
    } else if (AWay == TWay::Portal) {
        const QDBusPendingReply<QDBusObjectPath> reply = *ACall;
        SetHeld(THeld{AWay, reply.value().path()});
    } else {
        const QDBusPendingReply<unsigned int> reply = *ACall;
        SetHeld(THeld{AWay, {}, reply.value()});
    }
    // After a failure this asks the next way; after a success it releases again if the video has
    // stopped meanwhile.
    Reconcile();
}

// Needs FHeld to be set. On the bus it stays set until Released, so Held() is still true while the
// call is out.
void TIdleInhibitor::Release()
{
    if (FHeld->way == TWay::X11) {
        SuspendX11(false);
        SetHeld(std::nullopt);
        return;
    }
    if (!FBus) {
        SetHeld(std::nullopt);
        return;
    }
    FCall = new QDBusPendingCallWatcher(
        FBus->asyncCall(ReleaseMessage(FHeld->way, FHeld->handle, FHeld->cookie), kCallTimeoutMs), this);
    FCallInhibits = false;
    connect(FCall, &QDBusPendingCallWatcher::finished, this, &TIdleInhibitor::Released);
}

void TIdleInhibitor::Released(QDBusPendingCallWatcher* ACall)
{
    FCall = nullptr;
    ACall->deleteLater();
    // A service that went away took its inhibition with it: either way
    // nothing is held any more.
    if (ACall->isError())
        qCDebug(lcDesktop).noquote() << "letting the screen sleep again failed:" << ACall->error().message();
    SetHeld(std::nullopt);
    Reconcile();
}

void TIdleInhibitor::GiveUpWay(const QString& AWhy)
{
    // Indexed by TWay, as is the step to the next way below: the order of the enumerators is the
    // order of trying, and a new one needs its name here.
    static constexpr const char* kNames[] = {"the desktop portal", "the screen saver service", "the X screen saver",
                                             ""};
    qCDebug(lcDesktop).noquote() << "keeping the screen awake through" << kNames[int(FWay)] << "failed:" << AWhy;
    FWay = TWay(int(FWay) + 1);
    if (FWay == TWay::X11 && !HasXScreenSaver())
        FWay = TWay::None;
    if (FWay == TWay::None)
        qCDebug(lcDesktop) << "the screen cannot be kept awake while a video plays";
}

void TIdleInhibitor::SetHeld(std::optional<THeld> AHeld)
{
    // Only a change between held and not held is signalled, and after FHeld is set, so a slot that
    // asks Held() sees the new state.
    const bool was = FHeld.has_value();
    FHeld = std::move(AHeld);
    if (was != FHeld.has_value())
        emit heldChanged(FHeld.has_value());
}

bool TIdleInhibitor::SuspendX11(bool ASuspend)
{
    return SuspendXScreenSaver(ASuspend);
}
