#include <iostream>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "app/window_icon.h"
#include "platform/files.h"
#include "platform/sdl/sdl_backend.h"

// The data folder of an installed game, fixed when it is built: where it is and how to reach
// it from the program's own folder.
#ifndef KV_DATA_FOLDER
#define KV_DATA_FOLDER ""
#endif
#ifndef KV_DATA_FROM_PROGRAM
#define KV_DATA_FROM_PROGRAM ""
#endif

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
    kv::setDataFolders(kv::standardDataFolders(KV_DATA_FROM_PROGRAM, KV_DATA_FOLDER));
    const kv::WindowFactory openWindow = [](const kv::Options& o) {
        kv::WindowOptions window;
        window.scale = o.scale;
        window.fullscreen = o.fullscreen;
        window.keepAspect = o.keepAspect;
        window.speedPercent = o.speedPercent;
        window.mute = o.mute;
        window.stats = o.stats;
        const kv::IconPicture ship = kv::readShipIcon(kv::dataFolders());
        window.iconWidth = ship.width;
        window.iconHeight = ship.height;
        window.icon = ship.colours;
        return kv::makeSdlBackend(window);
    };
    return kv::runCommandLine(options, openWindow, std::cout, std::cerr);
}
