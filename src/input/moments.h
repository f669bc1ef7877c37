#pragma once
#include <cstdint>
#include <limits>

namespace kv {

// Virtual time, in nanoseconds since program start. Only the backend relates it to the wall
// clock, so the pace of play is the same on every host.
using VirtualNs = std::int64_t;
inline constexpr VirtualNs kNever = std::numeric_limits<VirtualNs>::max();

// Nanoseconds on the host's monotonic clock.
using RealNs = std::int64_t;

}  // namespace kv
