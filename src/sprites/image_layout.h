#pragma once
#include <cstddef>

namespace kv {

// The display's image form: little-endian 16-bit words, word 0 the width, word 1 the height,
// then row by row four bit planes (colour bit 0 first), each planeBytes(width) bytes with the
// leftmost pixel in the top bit.
constexpr int planeBytes(int width) {
    return (width + 7) / 8;
}

constexpr std::size_t imageWords(int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(height) * 4 * planeBytes(width);
    return 2 + (bytes + 1) / 2;
}

}  // namespace kv
