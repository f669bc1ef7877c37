#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The four keys of the event model, in the order a dispatch point serves them.
enum class GameKey : std::uint8_t { F1, Left, Right, Down };
inline constexpr int kGameKeyCount = 4;

// A key press as the game takes it. Host keys are translated into this once, where they
// arrive; names are read and written only by demos.
struct Press {
    // The event model's keys first, in GameKey's order.
    // Character: a key that types `character`, printable or Tab or Backspace. Extended: a key
    // without one (Up, F2 to F12, Home, ...), read as a NUL and its PC scan code `character`.
    enum class Key : std::uint8_t {
        F1,
        Left,
        Right,
        Down,
        Escape,
        Enter,
        Space,
        Character,
        Extended
    };
    Key key = Key::Character;
    char character = 0;

    static constexpr Press of(Key k) { return Press{k, 0}; }
    static constexpr Press typed(char c) { return Press{Key::Character, c}; }
    static constexpr Press extended(char scanCode) { return Press{Key::Extended, scanCode}; }
    bool operator==(const Press&) const = default;
};

inline std::optional<GameKey> gameKeyOf(Press p) {
    if (p.key > Press::Key::Down) return std::nullopt;
    return static_cast<GameKey>(p.key);
}

// What readKey returns for the press: Escape is code 27, Enter 13, keys without a character
// the two-character extended form (a NUL and the scan code).
std::string pressText(Press p);
// The press whose text that is: what a key waiting in the readKey buffer was pressed as.
std::optional<Press> pressOfText(std::string_view text);

}  // namespace kv
