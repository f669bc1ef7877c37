#include <string>

#include "host/sdl/sdl_backend.h"
#include "records/settings.h"

// The window module's entries (see app/window_module.cpp): the window's backend, made as
// makeSdlBackend makes it, and the settings file the window reads, read as readSettingsFile
// reads it. Everything else they call is the program's own, which the program shows its
// modules; SDL, toml++ and the libraries under them come with the module alone.
extern "C" __attribute__((visibility("default"))) kv::Backend* kvMakeWindowBackend(
    const kv::WindowOptions& options) {
    return kv::makeSdlBackend(options).release();
}

extern "C" __attribute__((visibility("default"))) void kvReadWindowSettings(
    const std::string& path, bool mustExist, kv::SettingsRead& read) {
    read = kv::readSettingsFile(path, mustExist);
}
