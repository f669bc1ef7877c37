#pragma once
#include <memory>

#include "platform/backend.h"

namespace kv {

struct WindowOptions {
    int scale = 0;  // 0: the largest that fits the desktop
    bool fullscreen = false;
    bool keepAspect = true;     // 320 x 200 shown as 4:3
    double speedPercent = 100;  // more than 0
    bool mute = false;
    bool stats = false;  // print the window's figures on stderr at the end
};

// The game in a window, paced against the wall clock, with sound. Throws ProgramExit{1, ...}
// when no window can be opened.
std::unique_ptr<Backend> makeSdlBackend(const WindowOptions& options);

}  // namespace kv
