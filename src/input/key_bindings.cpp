/*
 * Holds the spellings the settings use for keys and the default keys of each control. keyNamed
 * brings a name into its one canonical spelling, and KeyBindings::controlOf then compares
 * spellings exactly. Names put into the bindings, and names looked up in them, must therefore both
 * be in canonical form.
 */
#include "input/key_bindings.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kv {

namespace {

constexpr std::string_view kPunctuation = "-=[];',./\\`";
constexpr std::string_view kNamedKeys[] = {
    "Space",        "Enter",       "Escape",       "Tab",        "Backspace",   "Left",
    "Right",        "Up",          "Down",         "Home",       "End",         "PageUp",
    "PageDown",     "Insert",      "Delete",       "F1",         "F2",          "F3",
    "F4",           "F5",          "F6",           "F7",         "F8",          "F9",
    "F10",          "F11",         "F12",          "Keypad0",    "Keypad1",     "Keypad2",
    "Keypad3",      "Keypad4",     "Keypad5",      "Keypad6",    "Keypad7",     "Keypad8",
    "Keypad9",      "KeypadEnter", "KeypadPeriod", "KeypadPlus", "KeypadMinus", "KeypadMultiply",
    "KeypadDivide", "LeftShift",   "RightShift",   "LeftCtrl",   "RightCtrl"};

// The cast to unsigned char is needed because tolower is undefined for negative char values.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> keyNamed(std::string_view name) {
    // One character is a key in itself: "z" becomes "Z", and "/" stays as it is. A character typed
    // with Shift, such as "?", is refused.
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (std::isalnum(c) != 0) return std::string(1, static_cast<char>(std::toupper(c)));
        if (kPunctuation.find(name[0]) != std::string_view::npos) return std::string(name);
        return std::nullopt;
    }
    for (std::string_view known : kNamedKeys)
        if (sameIgnoringCase(known, name)) return std::string(known);
    return std::nullopt;
}

std::vector<std::string_view> namedKeys() {
    return {std::begin(kNamedKeys), std::end(kNamedKeys)};
}

KeyBindings KeyBindings::defaults() {
    KeyBindings d;
    const auto set = [&d](Control c, std::vector<std::string> keys) {
        d.controls[static_cast<std::size_t>(c)] = std::move(keys);
    };
    set(Control::Left, {"Left", "Keypad4"});
    set(Control::Right, {"Right", "Keypad6"});
    set(Control::Fire, {"Down", "Keypad2"});
    set(Control::Enter, {"Enter", "KeypadEnter"});
    set(Control::Escape, {"Escape"});
    set(Control::Quit, {"F1"});
    return d;
}

// A key listed under two controls gives the one that comes first in kControls. "left" finds
// nothing here, as the defaults hold "Left".
std::optional<Control> KeyBindings::controlOf(std::string_view key) const {
    for (Control c : kControls)
        for (const std::string& k : of(c))
            if (k == key) return c;
    return std::nullopt;
}

}  // namespace kv
