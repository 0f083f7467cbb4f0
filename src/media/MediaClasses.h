#pragma once
// Starts the media framework: initialises GStreamer (once per process) and
// registers the filter graph (CLSID_FilterGraph) and the sample grabber
// (CLSID_SampleGrabber) in the class registry. Call it on the GUI thread
// before the first graph is created.
void RegisterMediaClasses();
