/*
 * Implements the shared test helpers: locating media, running the Qt event loop, reading
 * little-endian fields and judging playback speed. MeasureAdvance brackets the elapsed time
 * between two position readings, and PlaysAt compares the movement with the limits that bracket
 * allows.
 */
#include "TestSupport.h"

#include "Com.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

std::string MediaDir()
{
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("TOVARO_TEST_MEDIA"); dir && *dir)
        return dir;
    return TOVARO_TEST_MEDIA_DEFAULT;
}

std::string MediaPath(const std::string& name)
{
    return MediaDir() + "/" + name;
}

ComScope::ComScope()
{
    CoInitialize(nullptr);
}

ComScope::~ComScope()
{
    CoUninitialize();
}

void ProcessEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The top byte is widened to unsigned first, as shifting 0x80 or more by 24 would overflow
    // int. The caller must ensure that at + 3 lies within the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

double Advance::perSecond() const
{
    // Uses the middle of the bracket as the elapsed time; a zero bracket gives a rate of 0 and no
    // division.
    const double ms = (shortestMs + longestMs) / 2.0;
    return ms > 0 ? units * 1000.0 / ms : 0.0;
}

std::string Advance::describe() const
{
    std::ostringstream text;
    text << units << " in " << shortestMs << ".." << longestMs << " ms";
    return text.str();
}

Advance MeasureAdvance(const std::function<std::int64_t()>& position, int ms)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 beforeFirst = timer.nsecsElapsed();
    const std::int64_t first = position();
    const qint64 afterFirst = timer.nsecsElapsed();
    ProcessEvents(ms);
    const qint64 beforeLast = timer.nsecsElapsed();
    const std::int64_t last = position();
    const qint64 afterLast = timer.nsecsElapsed();
    constexpr double kNsPerMs = 1e6;
    // Rounds outwards to keep the bracket true: 999.4 ms becomes 999 and 1000.2 ms becomes 1001.
    return {last - first, std::int64_t(std::floor((beforeLast - afterFirst) / kNsPerMs)),
            std::int64_t(std::ceil((afterLast - beforeFirst) / kNsPerMs))};
}

std::int64_t MostUnitsIn(std::int64_t ms, double unitsPerSecond)
{
    return std::int64_t(std::floor(unitsPerSecond * double(ms) / 1000.0)) + 2;
}

bool PlaysAt(const Advance& advance, double unitsPerSecond)
{
    // At 25 units a second over 1000 ms this is 19, while MostUnitsIn gives 27, so half speed,
    // about 12, fails.
    const double leastUnits = 0.8 * unitsPerSecond * double(advance.shortestMs) / 1000.0 - 1;
    return advance.units <= MostUnitsIn(advance.longestMs, unitsPerSecond) && double(advance.units) >= leastUnits;
}

} // namespace testsupport
