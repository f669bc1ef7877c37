#pragma once
#include <string_view>

#include "input/press.h"

namespace kv {

// What a keydown event of the page means to the game, as the window reads the host's keys.
struct WebKey {
    enum class Action { Ignore, Press, ToggleFullscreen };
    Action action = Action::Ignore;
    Press press;
};

// `code` is the event's physical key ("ArrowLeft", "Numpad4"), `key` what it types ("a",
// "Enter", "ArrowLeft"). Keys the game does not take (modifiers alone, Tab, F5, shortcuts with
// Ctrl or Meta) are left to the browser.
WebKey webKeyOf(std::string_view code, std::string_view key, bool ctrl, bool alt, bool meta);

}  // namespace kv
