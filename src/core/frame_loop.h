#pragma once

namespace kv {

[[noreturn]] void runFrameLoop();
// The F1 handler.
[[noreturn]] void quitGame();

}  // namespace kv
