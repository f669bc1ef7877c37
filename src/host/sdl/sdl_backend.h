#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "input/key_bindings.h"
#include "input/pad_presses.h"
#include "machine/backend.h"

namespace kv {

struct WindowOptions {
    int scale = 0;  // 0: the largest that fits the desktop
    bool fullscreen = false;
    bool keepAspect = true;     // 320 x 200 shown as 4:3
    double speedPercent = 100;  // more than 0
    bool mute = false;
    int volumePercent = 100;
    KeyBindings keys = KeyBindings::defaults();
    PadBindings pad = PadBindings::defaults();
    RepeatTiming repeat;  // of held gamepad buttons
    bool stats = false;   // print the window's figures on stderr at the end
    // The window's icon in the display's colours, row by row; colour 0 is left clear.
    int iconWidth = 0, iconHeight = 0;
    std::vector<std::uint8_t> icon;
};

// The game in a window, paced against the wall clock, with sound. Throws ProgramExit{1, ...}
// when no window can be opened.
std::unique_ptr<Backend> makeSdlBackend(const WindowOptions& options);

}  // namespace kv
