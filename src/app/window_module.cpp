/*
 * Loads the window's module when it is needed and calls its two entry points by name.
 */
#include "app/window_module.h"

#include "host/program_module.h"
#include "machine/program.h"

namespace kv {

namespace {

void* windowEntry(const char* name) {
    std::string error;
    void* entry = openProgramModule("kelvotrane-window.so", name, error);
    if (entry == nullptr)
        throw ProgramExit{1, "cannot open a window: " + error +
                                 " (reinstall the game; --headless runs without a window)"};
    return entry;
}

}  // namespace

std::unique_ptr<Backend> openWindowBackend(const WindowOptions& options) {
    using MakeBackend = Backend* (*)(const WindowOptions&);
    // The cast is unchecked: this signature must match the module's function exactly.
    const auto make = reinterpret_cast<MakeBackend>(windowEntry("kvMakeWindowBackend"));
    // The module hands back a raw pointer, which the caller owns from here on.
    return std::unique_ptr<Backend>(make(options));
}

SettingsRead readWindowSettings(const std::string& path, bool mustExist) {
    using ReadSettings = void (*)(const std::string&, bool, SettingsRead&);
    const auto readSettings = reinterpret_cast<ReadSettings>(windowEntry("kvReadWindowSettings"));
    SettingsRead read;
    // The result comes back through a reference parameter, not as a return value.
    readSettings(path, mustExist, read);
    return read;
}

}  // namespace kv
