#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/press.h"

namespace kv {

// The game's presses a player gives keys and buttons of their own to, as the settings name
// them. Every other key and button is "any key".
enum class Control : std::uint8_t { Left, Right, Fire, Enter, Escape, Quit };
inline constexpr int kControlCount = 6;
inline constexpr std::array<Control, kControlCount> kControls = {
    Control::Left, Control::Right, Control::Fire, Control::Enter, Control::Escape, Control::Quit};

constexpr Press pressOf(Control c) {
    switch (c) {
        case Control::Left:
            return Press::of(Press::Key::Left);
        case Control::Right:
            return Press::of(Press::Key::Right);
        case Control::Fire:
            return Press::of(Press::Key::Down);
        case Control::Enter:
            return Press::of(Press::Key::Enter);
        case Control::Escape:
            return Press::of(Press::Key::Escape);
        case Control::Quit:
            break;
    }
    return Press::of(Press::Key::F1);
}

// A held button of these repeats its press, as a held key does.
constexpr bool repeats(Control c) {
    return c == Control::Left || c == Control::Right || c == Control::Fire;
}

std::string_view controlName(Control c);
std::optional<Control> controlNamed(std::string_view name);

// How a held gamepad or touch button repeats: its first press, after `delayMs` the second,
// then `ratePerSecond` a second.
struct RepeatTiming {
    int delayMs = 500;
    int ratePerSecond = 30;
};

}  // namespace kv
