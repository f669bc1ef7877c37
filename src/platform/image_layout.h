#pragma once
#include <algorithm>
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

// The colours of pixels [from, to) of row y, into out[from .. to): imagePixel for a run of
// them, a byte of each plane at a time. The same conditions hold.
inline void imageRow(std::span<const std::int16_t> image, int y, int from, int to,
                     std::uint8_t* out) {
    const int stride = planeBytes(image[0]);
    const std::size_t row = static_cast<std::size_t>(y) * 4 * stride;
    auto byteAt = [&](std::size_t byte) {
        const auto word = static_cast<std::uint16_t>(image[2 + byte / 2]);
        return byte % 2 == 0 ? (word & 0xFFu) : (word >> 8);
    };
    for (int x = from; x < to;) {
        const int column = x / 8;
        unsigned planes[4];
        for (int plane = 0; plane < 4; ++plane)
            planes[plane] = byteAt(row + static_cast<std::size_t>(plane) * stride + column);
        const int end = std::min(to, column * 8 + 8);
        for (; x < end; ++x) {
            const int bit = 7 - x % 8;
            out[x] = static_cast<std::uint8_t>(
                ((planes[0] >> bit) & 1u) | (((planes[1] >> bit) & 1u) << 1) |
                (((planes[2] >> bit) & 1u) << 2) | (((planes[3] >> bit) & 1u) << 3));
        }
    }
}

}  // namespace kv
