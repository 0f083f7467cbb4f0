#pragma once
// What an open file holds, read once after preroll: which streams, the
// video's rate and shape, whether it can be positioned, and how long it is.
#include "FrameTime.h"

#include <gst/video/video.h>

#include <cstdint>
#include <string>

namespace media {

// Where the video's frame rate comes from.
enum class RateSource {
    Stated,   // the stream's own rate
    Maximum,  // a variable stream's stated highest rate
    Measured, // the rate its first pictures keep, read by stepping through them
    Assumed,  // nothing to go by
};

struct StreamInfo {
    bool hasVideo = false;
    bool hasAudio = false;
    bool seekable = false;
    // The picture as decoded (and as the grabber gives it), before any turn.
    int width = 0;
    int height = 0;
    // How the picture is turned upright for display.
    GstVideoOrientationMethod orientation = GST_VIDEO_ORIENTATION_IDENTITY;
    // The rate frames are counted at: as stated, else the variable stream's
    // highest, else 0/1 until measured.
    FrameRate rate;
    RateSource rateSource = RateSource::Stated;
    // Where the first picture starts (stream time, ns): frame 0. Files with
    // sound often start their video a little after zero (Matroska with AAC
    // at 23 ms), and a recording may start it much later.
    std::int64_t videoStartNs = 0;
    // Display aspect ratio of the video as shown, turned upright; 0 without
    // video.
    double aspect = 0;
    // -1 while not known; for a sound file whose length no header states,
    // its parser's estimate.
    std::int64_t durationNs = -1;
    // Whether the file stated its duration, rather than it being estimated.
    bool durationStated = false;
    // "Artist – Title" from the tags of the first sound or video stream;
    // either alone when only one is there, empty with neither.
    std::string title;
    // The two tags on their own.
    std::string titleTag;
    std::string artistTag;

    // Frames can be counted: there is video with a rate to count them at.
    bool frameTime() const { return hasVideo && rate.valid(); }
    // One line for the log.
    std::string describe() const;
};

// Reads the streams of a prerolled playbin whose video is turned upright by
// orientation on its way to the screen.
StreamInfo ReadStreamInfo(GstElement* playbin, GstVideoOrientationMethod orientation);

} // namespace media
