/*
 * Turns an SDL key into its settings name in two steps: first a fixed table is searched by
 * scancode, then the keycode is tried as a printable ASCII character. The table comes first, so a
 * key listed there keeps its name whatever character the layout gives it. Nothing is kept between
 * calls, and a key that neither step names gives an empty string.
 */
#include "host/sdl/sdl_key_names.h"

#include <cctype>
#include <string_view>

namespace kv {

namespace {

struct NamedScancode {
    SDL_Scancode code;
    std::string_view name;
};
// Searched from the top by scancode, so a second entry for the same scancode would never be
// reached. Names may repeat: both Return keys give Enter.
constexpr NamedScancode kNames[] = {
    {SDL_SCANCODE_SPACE, "Space"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_RETURN2, "Enter"},
    {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},
    {SDL_SCANCODE_LEFT, "Left"},
    {SDL_SCANCODE_RIGHT, "Right"},
    {SDL_SCANCODE_UP, "Up"},
    {SDL_SCANCODE_DOWN, "Down"},
    {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {SDL_SCANCODE_INSERT, "Insert"},
    {SDL_SCANCODE_DELETE, "Delete"},
    {SDL_SCANCODE_F1, "F1"},
    {SDL_SCANCODE_F2, "F2"},
    {SDL_SCANCODE_F3, "F3"},
    {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},
    {SDL_SCANCODE_F6, "F6"},
    {SDL_SCANCODE_F7, "F7"},
    {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},
    {SDL_SCANCODE_F10, "F10"},
    {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_KP_0, "Keypad0"},
    {SDL_SCANCODE_KP_1, "Keypad1"},
    {SDL_SCANCODE_KP_2, "Keypad2"},
    {SDL_SCANCODE_KP_3, "Keypad3"},
    {SDL_SCANCODE_KP_4, "Keypad4"},
    {SDL_SCANCODE_KP_5, "Keypad5"},
    {SDL_SCANCODE_KP_6, "Keypad6"},
    {SDL_SCANCODE_KP_7, "Keypad7"},
    {SDL_SCANCODE_KP_8, "Keypad8"},
    {SDL_SCANCODE_KP_9, "Keypad9"},
    {SDL_SCANCODE_KP_ENTER, "KeypadEnter"},
    {SDL_SCANCODE_KP_PERIOD, "KeypadPeriod"},
    {SDL_SCANCODE_KP_PLUS, "KeypadPlus"},
    {SDL_SCANCODE_KP_MINUS, "KeypadMinus"},
    {SDL_SCANCODE_KP_MULTIPLY, "KeypadMultiply"},
    {SDL_SCANCODE_KP_DIVIDE, "KeypadDivide"},
    {SDL_SCANCODE_LSHIFT, "LeftShift"},
    {SDL_SCANCODE_RSHIFT, "RightShift"},
    {SDL_SCANCODE_LCTRL, "LeftCtrl"},
    {SDL_SCANCODE_RCTRL, "RightCtrl"},
};

constexpr std::string_view kPunctuation = "-=[];',./\\`";

}  // namespace

std::string keyNameOf(const SDL_Keysym& keysym) {
    for (const NamedScancode& n : kNames)
        if (n.code == keysym.scancode) return std::string(n.name);
    const SDL_Keycode sym = keysym.sym;
    // Keys without a character have keycodes far above 127, so this range also keeps the cast to
    // char from losing bits.
    if (sym > ' ' && sym < 127) {
        const char c = static_cast<char>(sym);
        // SDL gives a letter's keycode in lower case, so 'a' (97) becomes "A".
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (kPunctuation.find(c) != std::string_view::npos) return std::string(1, c);
    }
    // Reached by é (233), which is out of range, and by ! (33) on a layout with a key for it,
    // which is in range but not in kPunctuation.
    return {};
}

}  // namespace kv
