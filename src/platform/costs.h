#pragma once
#include <cstdint>

namespace kv {

// Virtual time, in nanoseconds since program start. Only the backend relates it to the wall
// clock, so the pace of play is the same on every host.
using VirtualNs = std::int64_t;

inline constexpr VirtualNs kDelayUnitNs = 4000;
// A dispatch point: the check for pending presses between two steps of a routine.
inline constexpr VirtualNs kDispatchNs = 20;
// Every platform operation costs this much on top of its dispatch point.
inline constexpr VirtualNs kOperationNs = 2000;
// Drawing costs in proportion to the pixels touched.
inline constexpr VirtualNs kPixelNs = 200;

// A clock tick of the tone service: 65536 / 1193182 s.
inline constexpr double kTickNs = 65536.0e9 / 1193182.0;

}  // namespace kv
