/*
 * Suspends the X screen saver over Qt's own display connection, after checking on each call that
 * there is one and that its server has the extension.
 */
#include "XScreenSaver.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

Display* ScreenSaverDisplay()
{
    // Null when Qt runs on another platform, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    int event = 0;
    int error = 0;
    if (!display || !XScreenSaverQueryExtension(display, &event, &error))
        return nullptr;
    return display;
}

} // namespace

bool HasXScreenSaver()
{
    return ScreenSaverDisplay() != nullptr;
}

bool SuspendXScreenSaver(bool ASuspend)
{
    Display* display = ScreenSaverDisplay();
    if (!display)
        return false;
    XScreenSaverSuspend(display, ASuspend ? True : False);
    // Xlib buffers requests, and this one has no reply to force it out.
    XFlush(display);
    return true;
}
