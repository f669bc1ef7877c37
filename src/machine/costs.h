#pragma once
#include <cstdint>

#include "input/moments.h"

namespace kv {

// What things cost in virtual time, chosen for the pace the game is built to: a level-1 frame
// takes about 32 ms, a frame without its wait about 12 ms, a title pass about 4.5 ms, the GAME
// OVER cycle about 3 s and the melt about 4.5 s. None depends on the host.
inline constexpr VirtualNs kDelayUnitNs = 4000;
// A dispatch point: the check for pending presses between two steps of a routine.
inline constexpr VirtualNs kDispatchNs = 1000;
// Every platform operation, on top of what it draws. The dispatch point before it is the
// caller's.
inline constexpr VirtualNs kOperationNs = 6000;
// An image put: setting up the blit costs most, the pixels little.
inline constexpr VirtualNs kImageNs = 300000;
inline constexpr VirtualNs kImagePixelNs = 300;
// A rectangle captured.
inline constexpr VirtualNs kCaptureNs = 100000;
inline constexpr VirtualNs kCapturePixelNs = 150;
// A line, and each pixel along it.
inline constexpr VirtualNs kLineNs = 15000;
inline constexpr VirtualNs kLinePixelNs = 300;
// A single point.
inline constexpr VirtualNs kPointNs = 5000;
// A printed text cell.
inline constexpr VirtualNs kGlyphNs = 33000;
// Clearing the whole screen.
inline constexpr VirtualNs kClearScreenNs = 2000000;

// A clock tick of the tone service: 65536 / 1193182 s.
inline constexpr double kTickNs = 65536.0e9 / 1193182.0;

}  // namespace kv
