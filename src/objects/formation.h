#pragma once

namespace kv {

// One frame of the wave: descend, wrap, hit test, drift, draw; ends the wave at 27 kills.
void updateFormation();
// The starting x of column c in the three rows, as a new game and a new wave set them; a
// shorthand of three steps, called at a dispatch point.
void startingLayout(int c);

// rowY of rows 1, 2, 3 back to 20, 30, 40, one step each, called at a dispatch point.
void rowsToStartingHeights();

}  // namespace kv
