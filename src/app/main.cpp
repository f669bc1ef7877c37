#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "app/window_icon.h"
#include "app/window_module.h"
#include "machine/files.h"
#include "machine/program.h"
#include "records/settings.h"

// The data folder of an installed game, fixed when it is built: where it is and how to reach
// it from the program's own folder.
#ifndef KV_DATA_FOLDER
#define KV_DATA_FOLDER ""
#endif
#ifndef KV_DATA_FROM_PROGRAM
#define KV_DATA_FROM_PROGRAM ""
#endif

int main(int argc, char** argv) {
    // An output whose reader has gone (`--trace /dev/stdout | head`) fails as a write, said in
    // one line once the run ends, rather than ending the program there with its other
    // outputs unwritten and their temporaries left behind.
    std::signal(SIGPIPE, SIG_IGN);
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
    const std::string settingsPath =
        !options.settings.empty()
            ? options.settings
            : kv::settingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (options.writeSettings) {
        if (settingsPath.empty()) {
            std::cerr << "kelvotrane: no folder for the settings (neither XDG_CONFIG_HOME nor "
                         "HOME is set); name a file with --settings FILE\n";
            return 1;
        }
        const std::string error = kv::writeDefaultSettings(settingsPath);
        if (!error.empty()) {
            std::cerr << "kelvotrane: " << error << '\n';
            return 1;
        }
        std::cout << "kelvotrane: wrote the default settings to " << settingsPath << '\n';
        return 0;
    }
    kv::setDataFolders(kv::standardDataFolders(KV_DATA_FROM_PROGRAM, KV_DATA_FOLDER));
    // A run without a window reads no settings, but a file named that is not there is said
    // all the same, as the window says it.
    const bool headless = options.headless || !options.timeDemo.empty();
    if (headless && !options.settings.empty()) {
        struct stat st {};
        if (::stat(options.settings.c_str(), &st) != 0 && errno == ENOENT)
            std::cerr << "kelvotrane: " << options.settings
                      << ": there is no such file (a run without a window uses no settings)\n";
    }
    // Only the window reads the settings, read once: a headless run is the same everywhere.
    // The commands of the board read them too, for its address and the player's name.
    std::optional<kv::SettingsRead> settingsRead;
    const bool windowRun =
        !headless && !options.scores && !options.showBoard && options.submit.empty();
    const auto settings = [&](const kv::Options& o) -> const kv::Settings& {
        if (!settingsRead) {
            settingsRead.emplace();
            // Read by the window's module; one that cannot be loaded is said, and the
            // defaults apply.
            try {
                if (!settingsPath.empty())
                    *settingsRead = kv::readWindowSettings(settingsPath, !o.settings.empty());
            } catch (const kv::ProgramExit& e) {
                // A window run says it when it opens the window; the board's commands here.
                if (!windowRun) settingsRead->problems.push_back(e.message);
            }
            for (const std::string& problem : settingsRead->problems)
                std::cerr << "kelvotrane: " << problem << '\n';
        }
        return settingsRead->settings;
    };
    kv::Options run = options;
    if (!headless || options.showBoard || !options.submit.empty() || options.scores) {
        const kv::Settings& s = settings(options);
        if (run.boardUrl.empty()) run.boardUrl = s.boardUrl;
        if (run.boardName.empty()) run.boardName = s.boardName;
        run.ticketWaitMs = s.ticketWaitMs;
    }
    const kv::WindowFactory openWindow = [&](const kv::Options& o) {
        const kv::Settings& s = settings(o);
        kv::WindowOptions window;
        // What the command line asks for wins over the file.
        window.scale = o.scale >= 0 ? o.scale : s.scale;
        window.fullscreen = o.fullscreen || (s.fullscreen && !o.windowed);
        window.keepAspect = o.keepAspect && (s.keepAspect || o.aspect);
        window.speedPercent = o.speedPercent;
        window.mute = o.mute || (s.mute && !o.sound);
        window.volumePercent = s.volumePercent;
        window.keys = s.keys;
        window.pad = s.pad;
        window.repeat = s.repeat;
        window.stats = o.stats;
        const kv::IconPicture ship = kv::readShipIcon(kv::dataFolders());
        window.iconWidth = ship.width;
        window.iconHeight = ship.height;
        window.icon = ship.colours;
        return kv::openWindowBackend(window);
    };
    return kv::runCommandLine(run, openWindow, std::cout, std::cerr);
}
