#pragma once

namespace kv {

void updateBombs();

// bombY of bombs 1, 2, 3 back to 20, 30, 40, one step each, called at a dispatch point.
void bombsToStartingHeights();

}  // namespace kv
