/*
 * Each call opens its own X connection, sets or queries the server's screen saver through it, and
 * closes it on return.
 */
#include "XScreenSaverState.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

struct TConnection {
    Display* display = XOpenDisplay(nullptr);
    ~TConnection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

} // namespace

void SetXScreenSaverTimeout(int ASeconds)
{
    TConnection x;
    if (!x.display)
        return;
    // The interval of 0 turns off periodic pattern changes; ASeconds of 0 disables the saver.
    XSetScreenSaver(x.display, ASeconds, 0, DontPreferBlanking, AllowExposures);
    XSync(x.display, False);
}

// False can also mean no display or a failed query.
bool XScreenSaverOn()
{
    TConnection x;
    if (!x.display)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool on =
        info && XScreenSaverQueryInfo(x.display, DefaultRootWindow(x.display), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}
