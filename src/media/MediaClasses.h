#pragma once
// Starts the media framework: initialises GStreamer (once per process) and
// registers the filter graph (CLSID_FilterGraph) and the sample grabber
// (CLSID_SampleGrabber) in the class registry. Call it on the GUI thread
// before the first graph is created.
void RegisterMediaClasses();

// Turns GStreamer's own debug log on at level (1 errors ... 9 everything),
// to standard error beside ours. Call after RegisterMediaClasses.
void SetGstDebugLevel(int level);
