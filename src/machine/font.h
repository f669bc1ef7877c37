#pragma once
#include <cstdint>
namespace kv {
// 8x8 glyphs for the printable ASCII codes 32..126; row 0 first, bit 7 = leftmost pixel.
inline constexpr int kFirstGlyph = 32;
inline constexpr int kLastGlyph = 126;
extern const std::uint8_t kFont[kLastGlyph - kFirstGlyph + 1][8];
}  // namespace kv
