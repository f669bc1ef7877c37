#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kv {

// The four keys of the event model, in the order a dispatch point serves them.
enum class GameKey : std::uint8_t { F1, Left, Right, Down };
inline constexpr int kGameKeyCount = 4;

// A key press as the game takes it. Host keys are translated into this once, where they
// arrive; names are read and written only by demos.
struct Press {
    // The event model's keys first, in GameKey's order.
    enum class Key : std::uint8_t { F1, Left, Right, Down, Escape, Enter, Space, Character };
    Key key = Key::Character;
    char character = 0;  // a printable character other than the blank, for Key::Character

    static constexpr Press of(Key k) { return Press{k, 0}; }
    static constexpr Press typed(char c) { return Press{Key::Character, c}; }
    bool operator==(const Press&) const = default;
};

inline std::optional<GameKey> gameKeyOf(Press p) {
    if (p.key > Press::Key::Down) return std::nullopt;
    return static_cast<GameKey>(p.key);
}

// What readKey returns for the press: Escape is code 27, Enter 13, keys without a character
// the two-character extended form (a NUL and the scan code).
std::string pressText(Press p);

}  // namespace kv
