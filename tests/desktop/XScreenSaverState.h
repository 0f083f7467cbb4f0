#pragma once
// The screen saver of the X server on DISPLAY, as a test sees it.

// Starts the screen saver after ASeconds without input.
void SetXScreenSaverTimeout(int ASeconds);
// Whether the screen saver is on now.
bool XScreenSaverOn();
