#pragma once
// Which files can be played, by the ends of their names: the media layer
// knows (it asks the installed GStreamer), the window asks here. Without a
// media layer registered the answer is empty.
#include <functional>
#include <string>
#include <vector>

using PlayableExtensionsSource = std::function<std::vector<std::string>()>;

// Replaces any earlier source; an empty function removes it.
void SetPlayableExtensionsSource(PlayableExtensionsSource source);
// Lower-case extensions without the dot ("mkv", "mp3"), sorted, each once.
std::vector<std::string> PlayableExtensions();
