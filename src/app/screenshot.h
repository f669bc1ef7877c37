#pragma once
#include <functional>
#include <string>

#include "app/screen_text.h"

namespace kv {

// Writes the screen as a 320 x 200 RGB PNG in the display's palette. Returns an error line
// for the user, or the empty text. `beforeWaiting` as for OutputTarget.
std::string writeScreenshot(const std::string& path, const Framebuffer& pixels,
                            const std::function<void()>& beforeWaiting = {});

}  // namespace kv
