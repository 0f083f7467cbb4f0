#include "SessionBus.h"

#include "LogQt.h"

#include <QDBusError>
#include <QThread>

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
    FThread = QThread::create([this] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tovaro"));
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
