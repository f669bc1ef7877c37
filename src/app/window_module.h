#pragma once
#include <memory>
#include <string>

#include "host/sdl/sdl_backend.h"
#include "records/settings.h"

namespace kv {

// The game in a window, by the window's own module (kelvotrane-window.so), which alone links
// SDL, the window system's and sound's libraries under it and toml++: a run without a window
// loads none of them. Each throws ProgramExit{1, ...} when the module cannot be loaded.
// The backend, or ProgramExit as makeSdlBackend throws it when no window opens.
std::unique_ptr<Backend> openWindowBackend(const WindowOptions& options);
// The settings file, as readSettingsFile reads it.
SettingsRead readWindowSettings(const std::string& path, bool mustExist);

}  // namespace kv
