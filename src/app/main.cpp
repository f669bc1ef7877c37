#include <iostream>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const kv::ParsedOptions parsed = kv::parseOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << "kelvotrane: " << parsed.error << '\n';
        return 2;
    }
    const kv::Options& options = parsed.options;
    if (options.help) {
        std::cout << kv::usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "kelvotrane " << KV_VERSION << '\n';
        return 0;
    }
    const kv::WindowFactory openWindow = [](const kv::Options& o) {
        kv::WindowOptions window;
        window.scale = o.scale;
        window.fullscreen = o.fullscreen;
        window.keepAspect = o.keepAspect;
        window.speedPercent = o.speedPercent;
        window.mute = o.mute;
        window.stats = o.stats;
        return kv::makeSdlBackend(window);
    };
    return kv::runCommandLine(options, openWindow, std::cout, std::cerr);
}
