/*
 * Maps controls to their settings names and back through one table indexed by the enumerator's
 * value, so its order must follow Control; matching is case-sensitive.
 */
#include "input/controls.h"

namespace kv {

namespace {

constexpr std::array<std::string_view, kControlCount> kNames = {"left",  "right",  "fire",
                                                                "enter", "escape", "quit"};

}  // namespace

std::string_view controlName(Control c) {
    return kNames[static_cast<std::size_t>(c)];
}

std::optional<Control> controlNamed(std::string_view name) {
    for (Control c : kControls)
        if (controlName(c) == name) return c;
    return std::nullopt;
}

}  // namespace kv
