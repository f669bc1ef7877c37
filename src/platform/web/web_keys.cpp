#include "platform/web/web_keys.h"

namespace kv {

WebKey webKeyOf(std::string_view code, std::string_view key, bool ctrl, bool alt, bool meta) {
    using K = Press::Key;
    const auto pressed = [](Press p) { return WebKey{WebKey::Action::Press, p}; };
    const bool enter = code == "Enter" || code == "NumpadEnter";
    if (enter && alt && !ctrl && !meta) return {WebKey::Action::ToggleFullscreen, {}};
    // AltGr comes as Ctrl and Alt together, and types a character like any other key.
    const bool altGr = ctrl && alt;
    if (meta || (ctrl && !altGr)) return {};
    if (code == "F1") return pressed(Press::of(K::F1));
    // The keypad's arrows count whether or not NumLock makes them type their digit.
    if (code == "ArrowLeft" || code == "Numpad4") return pressed(Press::of(K::Left));
    if (code == "ArrowRight" || code == "Numpad6") return pressed(Press::of(K::Right));
    if (code == "ArrowDown" || code == "Numpad2") return pressed(Press::of(K::Down));
    if (code == "Escape") return pressed(Press::of(K::Escape));
    if (enter) return pressed(Press::of(K::Enter));
    if (key == " ") return pressed(Press::of(K::Space));
    if (key.size() == 1 && key[0] > ' ' && key[0] < 127) return pressed(Press::typed(key[0]));
    return {};
}

}  // namespace kv
