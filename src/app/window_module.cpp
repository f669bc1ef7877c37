#include "app/window_module.h"

#include <string>

#include "host/program_module.h"
#include "machine/program.h"

namespace kv {

std::unique_ptr<Backend> openWindowBackend(const WindowOptions& options) {
    using MakeBackend = Backend* (*)(const WindowOptions&);
    std::string error;
    const auto make = reinterpret_cast<MakeBackend>(
        openProgramModule("kelvotrane-window.so", "kvMakeWindowBackend", error));
    if (make == nullptr)
        throw ProgramExit{1, "cannot open a window: " + error +
                                 " (reinstall the game; --headless runs without a window)"};
    return std::unique_ptr<Backend>(make(options));
}

}  // namespace kv
