#include "Trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Static initialisation runs before main: the closest the program itself
// gets to its start.
const auto kStart = std::chrono::steady_clock::now();

bool ReadSwitch()
{
    const char* value = std::getenv("TOVARO_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

bool TraceOn()
{
    static const bool on = ReadSwitch();
    return on;
}

void Trace(const std::string& event)
{
    if (!TraceOn())
        return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
    // One write per line, so that lines from two threads never interleave.
    std::fprintf(stderr, "trace %.1f %s\n", ms, event.c_str());
    std::fflush(stderr);
}
