#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Starts GStreamer and loads the plugins that playing almost any file needs
// on a thread of its own, so that the first file opens sooner. Made first
// thing in main, it lives until the program ends (its end waits for the
// loading, which is long done by then). RegisterMediaClasses waits only
// for GStreamer's initialisation, not for the plugins; a file opened
// meanwhile waits only for the plugin it needs. files are those the
// program was started with: when each of them is named as a sound file,
// the video decoders are left to load when a file needs them.
class MediaWarmUp {
public:
    explicit MediaWarmUp(std::vector<std::string> files = {});
    ~MediaWarmUp();
    MediaWarmUp(const MediaWarmUp&) = delete;
    MediaWarmUp& operator=(const MediaWarmUp&) = delete;

private:
    std::thread thread_;
};

// Starts the media framework: initialises GStreamer (once per process) and
// registers the filter graph (CLSID_FilterGraph) and the sample grabber
// (CLSID_SampleGrabber) in the class registry. Call it on the GUI thread
// before the first graph is created.
void RegisterMediaClasses();

// Turns GStreamer's own debug log on at level (1 errors ... 9 everything),
// to standard error beside ours. Call after RegisterMediaClasses.
void SetGstDebugLevel(int level);

namespace media {

// The rank GST_PLUGIN_FEATURE_RANK's setting ("name:rank,...", each rank a
// number or none, marginal, secondary, primary, max) asks for feature, if
// it names it (the last time it does).
std::optional<unsigned> FeatureRankAsked(const char* setting, std::string_view feature);

} // namespace media
