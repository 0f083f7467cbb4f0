#pragma once
// What the player's own files share: the unit of media time, the wrapping
// arithmetic of positions, and how a call into the graph brings its reason.
#include "Com.h"
#include "VantuPlayer.h"

#include <cstdint>

namespace engine {

// One player unit in media time: 50 ms in the framework's 100 ns units.
constexpr std::int64_t kMediaTimeUnit = 500000;

// Signed 64-bit arithmetic that wraps like the hardware instead of being
// undefined on overflow; positions come from the user and are not range
// checked here, the framework refuses what it cannot seek to.
inline std::int64_t WrappingAdd(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline std::int64_t WrappingSub(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

inline std::int64_t WrappingMul(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// The graph leaves the reason of a failed call for the calling thread, as
// component error objects do: what an earlier call left is cleared before
// the call, and the reason is taken right after it, into the result.
template <class Call>
TResult Asked(Call&& call)
{
    ClearErrorDescription();
    const HRESULT r = call();
    if (SUCCEEDED(r))
        return r;
    TResult result(r, GetErrorDescription());
    ClearErrorDescription();
    return result;
}

} // namespace engine
