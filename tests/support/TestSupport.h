#pragma once
// What tests of every layer share: the generated media, the Qt event loop,
// reading back written files, and measuring playback against the wall time
// of the same run.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the generated test media: TOVARO_TEST_MEDIA, else the build
// tree's.
std::string MediaDir();
std::string MediaPath(const std::string& name);

// The COM-style runtime for the lifetime of a test.
struct ComScope {
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

// Runs the Qt event loop for about ms milliseconds.
void ProcessEvents(int ms);
// Runs it until done() or the timeout; returns done().
template <class F>
bool ProcessEventsUntil(F done, int timeoutMs);

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path);
// Little-endian fields of a file's bytes.
std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at);
std::uint16_t U16(const std::vector<std::uint8_t>& bytes, std::size_t at);

// How far a position moved while the event loop ran. Each reading is taken
// between two timer reads, so however long a busy machine holds the test up
// around a reading, the real time between the readings lies within
// [shortestMs, longestMs].
struct Advance {
    std::int64_t units = 0;
    std::int64_t shortestMs = 0;
    std::int64_t longestMs = 0;

    double perSecond() const;
    std::string describe() const;
};
Advance MeasureAdvance(const std::function<std::int64_t()>& position, int ms);

// The most a position counted at unitsPerSecond can move in ms: playback
// never gets ahead of the clock. Two units are allowed, for rounding and for
// the buffer a sink already holds when its position is asked.
std::int64_t MostUnitsIn(std::int64_t ms, double unitsPerSecond);

// Whether an advance is playback at unitsPerSecond: no more than that rate
// allows in the longest time, and at least four fifths of what it gives in
// the shortest (a decoder held up on a busy machine falls behind a little;
// the neighbouring rates, half and double, stay far outside).
bool PlaysAt(const Advance& advance, double unitsPerSecond);

} // namespace testsupport

template <class F>
bool testsupport::ProcessEventsUntil(F done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
