#include "SessionBus.h"

#include "LogQt.h"

#include <QDBusError>
#include <QFileInfo>
#include <QThread>

QString SessionBusAddress()
{
    const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!given.isEmpty())
        return given;
    // Where the session's manager keeps the bus when it says nothing.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QStringLiteral("unix:path=") + socket;
    return {};
}

TSessionBus::TSessionBus(QObject* AParent) : QObject(AParent) {}

TSessionBus::~TSessionBus()
{
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

void TSessionBus::Connect()
{
    if (FThread)
        return;
    // The thread only connects; what the connection is used for happens on
    // the window's thread, where this object lives, and the destructor
    // waits for the thread, so the object it reports to is still there.
    const QString address = SessionBusAddress();
    if (address.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { emit unavailable(QStringLiteral("no session bus")); }, Qt::QueuedConnection);
        return;
    }
    FThread = QThread::create([this, address] {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tovaro"));
        QMetaObject::invokeMethod(
            this,
            [this, bus] {
                if (bus.isConnected()) {
                    emit connected(bus);
                    return;
                }
                const QDBusError error = bus.lastError();
                emit unavailable(error.isValid() ? error.message() : QStringLiteral("no session bus"));
            },
            Qt::QueuedConnection);
    });
    FThread->start();
}
