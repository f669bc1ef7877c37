#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/controls.h"

namespace kv {

// The keys of the keyboard a player can bind, by the names the settings use: a letter, digit
// or punctuation character as it is written on the key ("Z", "5", "/"), or one of Space,
// Enter, Escape, Tab, Backspace, Left, Right, Up, Down, Home, End, PageUp, PageDown, Insert,
// Delete, F1 to F12, Keypad0 to Keypad9, KeypadEnter, KeypadPeriod, KeypadPlus, KeypadMinus,
// KeypadMultiply, KeypadDivide, LeftShift, RightShift, LeftCtrl, RightCtrl.
// The name as the settings write it ("z" is "Z", "space" is "Space"), or nothing for a key of
// no such name. Case does not matter.
std::optional<std::string> keyNamed(std::string_view name);
// The names of the keys that are more than one character, as the settings write them.
std::vector<std::string_view> namedKeys();

// Which keys give each control. A key bound to none gives the press it always gives (a
// character, Enter, Escape, a key without a character), except that a key whose control has
// been given to other keys gives no control any more.
struct KeyBindings {
    std::array<std::vector<std::string>, kControlCount> controls;
    static KeyBindings defaults();
    const std::vector<std::string>& of(Control c) const {
        return controls[static_cast<std::size_t>(c)];
    }
    std::optional<Control> controlOf(std::string_view key) const;
};

}  // namespace kv
