#pragma once
// The X server's own screen saver, where the window is on one: kept apart,
// as X's headers define words (None, Bool, Status) that other code uses.

// Whether the window's X server has a screen saver that can be suspended.
bool HasXScreenSaver();
// Suspends it (and the screen's power saving) or lets it run again; false
// where there is none.
bool SuspendXScreenSaver(bool ASuspend);
