#pragma once
// Sees every error an element posts, before any bin can swallow it.
//
// decodebin hides errors of an element it is still plugging in, so that a
// failing candidate does not end the pipeline. When the element fails from
// its own thread in that window (qtdemux on an mp4 whose index is missing
// does, now and then) the error is lost and preroll waits for ever. The tap
// copies each such error onto the bus of the pipeline as an application
// message; a wait treats it as fatal only if the pipeline then makes no
// progress, since a swallowed error may also be a candidate that decodebin
// has already replaced.
#include <gst/gst.h>

namespace media {

// Installs the tap once per process; gst_init must have run.
void InstallErrorTap();
// Copies the errors of pipeline's elements onto its bus from now on.
void TapErrorsOf(GstElement* pipeline);
// The GError of a copied error, or null when message is no such copy; debug,
// when given, receives GStreamer's debug string (or null). Both stay owned
// by the message.
const GError* TappedError(GstMessage* message, const gchar** debug = nullptr);

} // namespace media
