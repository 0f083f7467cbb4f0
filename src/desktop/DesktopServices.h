#pragma once
// What Tovaro does for the desktop around its window: it keeps the screen
// awake while a video plays (IdleInhibitor), and it is a media player of the
// session bus (Mpris). Neither holds up the window: the bus is reached on a
// thread of its own and every call on it is asynchronous; without a bus,
// or without a service, each turns itself off, with a line in the log.
#include <QObject>

class TIdleInhibitor;
class TMainForm;
class TMpris;
class TSessionBus;

class TDesktopServices : public QObject {
    Q_OBJECT

public:
    // Made after the window, and gone before it.
    explicit TDesktopServices(TMainForm& AForm);
    ~TDesktopServices() override;

    TIdleInhibitor& Inhibitor() const { return *FInhibitor; }
    TMpris& Mpris() const { return *FMpris; }

private:
    void Follow();

    TMainForm& FForm;
    TSessionBus* FBus;
    TIdleInhibitor* FInhibitor;
    TMpris* FMpris;
};
