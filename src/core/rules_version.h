#pragma once

namespace kv {

// The version of the game's rules as this code plays them. It goes up whenever a change makes
// the same timed presses play out differently (when a press is served, what a step costs), so
// that a demo recorded before says so instead of replaying to another game. Demos that name
// no version were recorded by version 1.
inline constexpr int kRulesVersion = 2;

}  // namespace kv
