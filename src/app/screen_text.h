#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "machine/machine.h"

namespace kv {

using Framebuffer = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// The 40 x 25 text grid read back from the pixels by matching the font. A cell whose pixels
// are one colour on black and match a glyph reads as that character in that colour; an
// all-black cell as a blank in colour 0; anything else as '?' in colour -1.
struct ScreenText {
    std::array<std::string, kTextRows> text;
    std::array<std::array<int, kTextColumns>, kTextRows> color{};

    // 1-based row and column, as the game prints.
    std::string textAt(int row, int column, int length) const;
    int colorAt(int row, int column) const;
};

ScreenText readScreenText(const Framebuffer& pixels);
// {"text": [25 strings of 40], "color": [25 lists of 40]}
std::string screenJson(const ScreenText& screen);

}  // namespace kv
