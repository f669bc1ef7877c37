#include "host/web/web_keys.h"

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
    // Keys without a character, by the PC scan code a program reads for them; the keypad's
    // when NumLock leaves them so (they come as the key they stand for, not a digit).
    // Tab, F5, F11 and F12 stay with the browser: focus, reload, full screen, its tools.
    struct Extended {
        std::string_view key;
        char scanCode;
    };
    static constexpr Extended kExtended[] = {
        {"ArrowUp", 0x48}, {"Home", 0x47},     {"PageUp", 0x49}, {"Clear", 0x4C},
        {"End", 0x4F},     {"PageDown", 0x51}, {"Insert", 0x52}, {"Delete", 0x53},
        {"F2", 0x3C},      {"F3", 0x3D},       {"F4", 0x3E},     {"F6", 0x40},
        {"F7", 0x41},      {"F8", 0x42},       {"F9", 0x43},     {"F10", 0x44},
    };
    for (const Extended& e : kExtended)
        if (key == e.key) return pressed(Press::extended(e.scanCode));
    if (key == "Backspace") return pressed(Press::typed('\b'));
    return {};
}

}  // namespace kv
