/*
 * Keeps one replaceable callback behind a mutex and, on request, turns the list it returns into
 * lower-case, sorted extensions without duplicates.
 */
#include "PlayableFiles.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

std::mutex sourceLock; // guards source()
PlayableExtensionsSource& source()
{
    static PlayableExtensionsSource registered;
    return registered;
}

} // namespace

void SetPlayableExtensionsSource(PlayableExtensionsSource newSource)
{
    std::lock_guard lock(sourceLock);
    source() = std::move(newSource);
}

std::vector<std::string> PlayableExtensions()
{
    PlayableExtensionsSource current;
    {
        std::lock_guard lock(sourceLock);
        // Copied so that the callback runs without the lock: a callback that set a new source
        // would otherwise deadlock on this non-recursive mutex.
        current = source();
    }
    if (!current)
        return {};
    std::vector<std::string> extensions = current();
    for (std::string& e : extensions)
        std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}
