#include "host/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "records/demo_file.h"

namespace kv {
namespace {

// What a key means, as a demo names it; "-" for a key left to the browser, "fullscreen" for
// Alt+Enter.
std::string meaning(std::string_view code, std::string_view key, bool ctrl = false,
                    bool alt = false, bool meta = false) {
    const WebKey k = webKeyOf(code, key, ctrl, alt, meta);
    switch (k.action) {
        case WebKey::Action::Ignore:
            return "-";
        case WebKey::Action::ToggleFullscreen:
            return "fullscreen";
        case WebKey::Action::Press:
            return pressName(k.press);
    }
    return "?";
}

// The page's keys read as the window reads the host's: by the physical key for the arrows
// and the keypad (whatever NumLock makes them type), by the character for the rest.
TEST(WebKeys, MapsThePagesKeysAsTheWindowDoes) {
    struct Case {
        const char* code;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"ArrowLeft", "ArrowLeft", "Left"},
        {"ArrowRight", "ArrowRight", "Right"},
        {"ArrowDown", "ArrowDown", "Down"},
        {"Numpad4", "4", "Left"},
        {"Numpad4", "ArrowLeft", "Left"},
        {"Numpad6", "6", "Right"},
        {"Numpad2", "2", "Down"},
        {"F1", "F1", "F1"},
        {"Escape", "Escape", "Escape"},
        {"Enter", "Enter", "Enter"},
        {"NumpadEnter", "Enter", "Enter"},
        {"Space", " ", "Space"},
        {"KeyA", "a", "a"},
        {"KeyB", "B", "B"},
        {"Digit4", "4", "4"},
        {"Numpad8", "8", "8"},
        {"Slash", "/", "/"},
        {"ArrowUp", "ArrowUp", "Up"},
        {"Numpad8", "ArrowUp", "Up"},
        {"Numpad7", "Home", "Home"},
        {"Numpad5", "Clear", "Keypad5"},
        {"Delete", "Delete", "Delete"},
        {"PageDown", "PageDown", "PageDown"},
        {"F2", "F2", "F2"},
        {"F10", "F10", "F10"},
        {"Backspace", "Backspace", "Backspace"},
        {"F12", "F12", "-"},
        {"ShiftLeft", "Shift", "-"},
        {"Tab", "Tab", "-"},
        {"F5", "F5", "-"},
        {"Quote", "Dead", "-"},
        {"KeyE", "\xC3\xA9", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(meaning(c.code, c.key), c.expected) << c.code;
}

TEST(WebKeys, LeavesShortcutsToTheBrowserButTakesAltGrAndAltEnter) {
    EXPECT_EQ(meaning("KeyR", "r", true), "-");                // Ctrl+R reloads
    EXPECT_EQ(meaning("KeyC", "c", false, false, true), "-");  // Meta+C copies
    EXPECT_EQ(meaning("ArrowLeft", "ArrowLeft", true), "-");
    EXPECT_EQ(meaning("KeyQ", "@", true, true), "@");  // AltGr+Q on a German layout
    EXPECT_EQ(meaning("Enter", "Enter", false, true), "fullscreen");
    EXPECT_EQ(meaning("NumpadEnter", "Enter", false, true), "fullscreen");
    EXPECT_EQ(meaning("Enter", "Enter", true, true), "Enter");
}

}  // namespace
}  // namespace kv
