#pragma once
#include <memory>

#include "host/sdl/sdl_backend.h"

namespace kv {

// The game in a window, by the window's own module (kelvotrane-window.so), which alone links
// SDL and the window system's and sound's libraries under it: a run without a window loads
// none of them. Throws ProgramExit{1, ...} when the module cannot be loaded, or as
// makeSdlBackend does when no window opens.
std::unique_ptr<Backend> openWindowBackend(const WindowOptions& options);

}  // namespace kv
