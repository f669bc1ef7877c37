#pragma once
#include <string>

#include "app/screen_text.h"

namespace kv {

// Writes the screen as a 320 x 200 RGB PNG in the display's palette. Returns an error line
// for the user, or the empty text.
std::string writeScreenshot(const std::string& path, const Framebuffer& pixels);

}  // namespace kv
