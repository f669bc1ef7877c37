#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "input/controls.h"
#include "input/key_bindings.h"
#include "input/pad_presses.h"
#include "records/ticket_wait.h"

namespace kv {

// What a player keeps from one start to the next: the window, the sound, the repeat of held
// buttons, the keys and buttons of each control, and the shared board.
struct Settings {
    int scale = 0;  // 0: the largest that fits the desktop
    bool fullscreen = false;
    bool keepAspect = true;
    bool mute = false;
    int volumePercent = 100;
    RepeatTiming repeat;
    KeyBindings keys = KeyBindings::defaults();
    PadBindings pad = PadBindings::defaults();
    // The shared board the best games are sent to, and the player's name on it; empty: none.
    std::string boardUrl;
    std::string boardName;
    // How long a game leaving its title waits for the board's ticket.
    int ticketWaitMs = kTicketWaitMs;
};

struct SettingsRead {
    Settings settings;
    // One line for each thing that was wrong, naming the file and the line; what was wrong
    // keeps its default, the rest of the file applies.
    std::vector<std::string> problems;
};

// `fileName` is what the lines call the file.
SettingsRead parseSettings(std::string_view text, const std::string& fileName);

// A file that does not exist gives the defaults, and no line unless `mustExist` (a file the
// player named).
SettingsRead readSettingsFile(const std::string& path, bool mustExist);

// The defaults, every entry with a line that says what it does.
std::string defaultSettingsText();

// Where the settings are kept: $XDG_CONFIG_HOME/kelvotrane/settings.toml, by default under
// ~/.config. Empty when neither says where (no absolute XDG_CONFIG_HOME and no HOME).
std::string settingsPath(const char* xdgConfigHome, const char* home);

// Writes the defaults to `path`, whole or not at all, making its folder first; never over a
// file that is there. The user's line when it could not, else the empty text.
std::string writeDefaultSettings(const std::string& path);

}  // namespace kv
