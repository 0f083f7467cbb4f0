#include "DesktopServices.h"

#include "FormMain.h"
#include "IdleInhibitor.h"
#include "LogQt.h"
#include "Mpris.h"
#include "SessionBus.h"

#include <QGuiApplication>

TDesktopServices::TDesktopServices(TMainForm& AForm)
    : FForm(AForm),
      FBus(new TSessionBus(this)),
      FInhibitor(new TIdleInhibitor(this)),
      FMpris(new TMpris(AForm, this))
{
    // The portal may name the window that asks; on Wayland that takes an
    // exported handle, and the portal does without one.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        FInhibitor->SetWindow(QStringLiteral("x11:%1").arg(AForm.winId(), 0, 16));
    connect(&AForm, &TMainForm::playbackChanged, this, &TDesktopServices::Follow);
    connect(FBus, &TSessionBus::connected, this, [this](const QDBusConnection& bus) {
        FInhibitor->SetBus(bus);
        FMpris->SetBus(bus);
    });
    connect(FBus, &TSessionBus::unavailable, this, [this](const QString& why) {
        qCDebug(lcDesktop).noquote() << "no session bus, so no media keys or panel controls:" << why;
        FInhibitor->SetNoBus();
    });
    FBus->Connect();
    Follow();
}

TDesktopServices::~TDesktopServices()
{
    // What is held is let go first, while the bus is there to hear it.
    delete FInhibitor;
    FInhibitor = nullptr;
}

void TDesktopServices::Follow()
{
    // Only a picture playing keeps the screen awake: not a pause, a stop,
    // the end, a failure (which pauses), nor a sound file.
    FInhibitor->SetWanted(FForm.FileOpen() && FForm.VantuPlayer1.Playing() && FForm.VantuPlayer1.HasVideo());
}
