#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// kSpread[b]: the bits of plane byte b as eight bytes of 0 or 1, the top bit in the lowest
// byte, which is the leftmost pixel when the eight bytes are stored in order.
constexpr std::array<std::uint64_t, 256> makeSpread() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            table[b] |= static_cast<std::uint64_t>((b >> (7 - j)) & 1u) << (8 * j);
    return table;
}
inline constexpr std::array<std::uint64_t, 256> kSpread = makeSpread();
static_assert(std::endian::native == std::endian::little, "eight pixels are stored as one word");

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
        if (x == column * 8 && end == x + 8) {
            // Eight whole pixels in one store.
            const std::uint64_t eight = kSpread[planes[0]] | kSpread[planes[1]] << 1 |
                                        kSpread[planes[2]] << 2 | kSpread[planes[3]] << 3;
            std::memcpy(out + x, &eight, 8);
            x = end;
            continue;
        }
        for (; x < end; ++x) {
            const int bit = 7 - x % 8;
            out[x] = static_cast<std::uint8_t>(
                ((planes[0] >> bit) & 1u) | (((planes[1] >> bit) & 1u) << 1) |
                (((planes[2] >> bit) & 1u) << 2) | (((planes[3] >> bit) & 1u) << 3));
        }
    }
}

}  // namespace kv
