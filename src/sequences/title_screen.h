#pragma once

namespace kv {

// Runs until a key is read; leaves the title picture on screen and the colour at 3.
void runTitleScreen();

}  // namespace kv
