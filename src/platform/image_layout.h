#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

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

// The colour of pixel (x, y) of an image in this form; the caller keeps (x, y) inside the
// image and the image's words long enough to hold that row.
inline int imagePixel(std::span<const std::int16_t> image, int x, int y) {
    const int stride = planeBytes(image[0]);
    const std::size_t row = static_cast<std::size_t>(y) * 4 * stride;
    int colour = 0;
    for (int plane = 0; plane < 4; ++plane) {
        const std::size_t byte = row + static_cast<std::size_t>(plane) * stride + x / 8;
        const auto word = static_cast<std::uint16_t>(image[2 + byte / 2]);
        const unsigned bits = byte % 2 == 0 ? (word & 0xFFu) : (word >> 8);
        colour |= static_cast<int>((bits >> (7 - x % 8)) & 1u) << plane;
    }
    return colour;
}

}  // namespace kv
