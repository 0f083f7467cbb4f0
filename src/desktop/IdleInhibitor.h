#pragma once
// Keeps the screen awake while it is wanted (a video playing): at most one
// inhibition at a time, asked of the desktop portal, else of the screen
// saver service, else, on an X server with neither (a bare window manager),
// by suspending the server's own screen saver. Every call on the bus is
// asynchronous and one at a time: what is wanted may change while a call is
// on its way, and is caught up with when it answers. A service that is not
// there, or fails, turns to the next way, with a line in the log.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusPendingCallWatcher;

class TIdleInhibitor : public QObject {
    Q_OBJECT

public:
    enum class TWay { Portal, ScreenSaver, X11, None };

    explicit TIdleInhibitor(QObject* AParent = nullptr);
    // Releases what is held; at quit this waits (within a bound) for the
    // service to answer, so that nothing is left behind.
    ~TIdleInhibitor() override;

    // Nothing is asked before the bus is known, or known to be missing.
    void SetBus(const QDBusConnection& ABus);
    void SetNoBus();
    // The window the portal may show as asking ("x11:<id>" or empty).
    void SetWindow(const QString& AHandle) { FWindow = AHandle; }
    void SetWanted(bool AWanted);

    bool Wanted() const { return FWanted; }
    bool Held() const { return FHeld.has_value(); }
    // A call to the service is on its way: what is held may still change.
    bool Busy() const { return FCall != nullptr; }
    TWay Way() const { return FWay; }

signals:
    // An inhibition was taken or let go.
    void heldChanged(bool AHeld);

private:
    // What is held, and how to let it go.
    struct THeld {
        TWay way;
        QString handle;          // the portal's request
        unsigned int cookie = 0; // the screen saver service's
    };

    void Reconcile();
    void Inhibit();
    void Release();
    void Inhibited(QDBusPendingCallWatcher* ACall, TWay AWay);
    void Released(QDBusPendingCallWatcher* ACall);
    // The way tried has failed for good: the next one is tried instead.
    void GiveUpWay(const QString& AWhy);
    void SetHeld(std::optional<THeld> AHeld);
    bool SuspendX11(bool ASuspend);

    std::optional<QDBusConnection> FBus;
    bool FBusKnown = false;
    bool FWanted = false;
    TWay FWay = TWay::Portal;
    QString FWindow;
    std::optional<THeld> FHeld;
    // The one call on its way, if any.
    QDBusPendingCallWatcher* FCall = nullptr;
    bool FCallInhibits = false;
};
