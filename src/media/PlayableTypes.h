#pragma once
// The file types the installed GStreamer can play, found at run time: every
// typefinder of a sound or video type (or a media container such as Ogg,
// 3GP, MXF, RealMedia, or tags in front of sound) whose type some installed
// demuxer, parser or decoder takes. Its extensions are the answer.
#include <string>
#include <vector>

namespace media {

// Extensions without the dot, as the typefinders state them (GStreamer must
// be initialised).
std::vector<std::string> PlayableTypeExtensions();

// Whether the file's name says it holds sound alone: its extension is one
// that a typefinder of a sound type states and none of a video type does
// (GStreamer must be initialised). A guess from the name, good for
// preparing, never for deciding what a file is.
bool SoundByName(const std::string& path);

} // namespace media
