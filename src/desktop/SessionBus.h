#pragma once
// The session bus, reached without holding up the window: connecting waits
// for the bus's answer, so it is done on a thread of its own, and the
// connection is handed to the window's thread once it is made. Where there
// is no bus, the desktop services stay off, with a line in the log.
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

// The session's bus: where the session says it is, else where the session's
// manager keeps it ($XDG_RUNTIME_DIR/bus); empty where there is none. A bus
// is never started for the program (the bus library would start one of its
// own for the X display, which outlives the program).
QString SessionBusAddress();

class TSessionBus : public QObject {
    Q_OBJECT

public:
    explicit TSessionBus(QObject* AParent = nullptr);
    // Waits for a connection still being made (the bus library bounds it).
    ~TSessionBus() override;

    // Starts connecting; connected or unavailable follows, once.
    void Connect();

signals:
    void connected(const QDBusConnection& ABus);
    void unavailable(const QString& AReason);

private:
    QThread* FThread = nullptr;
};
