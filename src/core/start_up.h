#pragma once

namespace kv {

// The program's entry: keys, display mode, sprite sets, title screen, then a new game.
// Never returns.
[[noreturn]] void startUp();
// Starting values, the first picture, the key that starts play, then the frame loop.
[[noreturn]] void setUpNewGame();

}  // namespace kv
