#include "machine/display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/check.h"
#include "machine/font.h"
#include "machine/image_layout.h"
#include "machine/key_events.h"

namespace kv {

namespace {

// For each glyph row byte, eight bytes in screen order: 1 where its bit is set (the top bit
// is the leftmost pixel).
constexpr auto kGlyphRowOnes = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::uint8_t bytes[8] = {};
        for (int x = 0; x < 8; ++x) bytes[x] = (bits >> (7 - x)) & 1u;
        std::uint64_t v = 0;
        for (int x = 7; x >= 0; --x) v = (v << 8) | bytes[x];  // little-endian: bytes[0] first
        table[bits] = v;
    }
    return table;
}();
static_assert(std::endian::native == std::endian::little, "glyph rows are stored byte by byte");

// Anything this far off the screen is simply off it; keeps the conversion to int defined.
constexpr double kFarAway = 1.0e9;

long long toPixel(double v) {
    if (!std::isfinite(v)) return static_cast<long long>(kFarAway);
    if (v > kFarAway) return static_cast<long long>(kFarAway);
    if (v < -kFarAway) return -static_cast<long long>(kFarAway);
    return static_cast<long long>(std::nearbyint(v));
}

bool onScreen(long long x, long long y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// Eight pixels in a row are eight bytes, the leftmost at the lowest address: the plane byte
// of their lowest bits, the top bit leftmost. Byte j's lowest bit goes to bit 7 - j of the top
// byte; no two products meet.
unsigned gather(std::uint64_t eight) {
    return static_cast<unsigned>(((eight & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

void plot(Machine& m, long long x, long long y, int colour) {
    if (onScreen(x, y))
        m.pixel(static_cast<int>(x), static_cast<int>(y)) = static_cast<std::uint8_t>(colour);
}

void drawGlyph(Machine& m, unsigned char ch) {
    const int row = m.cursorRow;
    const int column = m.cursorColumn;
    if (row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns) {
        const std::uint8_t* glyph =
            (ch >= kFirstGlyph && ch <= kLastGlyph) ? kFont[ch - kFirstGlyph] : kFont[0];
        const int x0 = 8 * (column - 1);
        const int y0 = 8 * (row - 1);
        // Taken once: the stores below may alias anything, so m.color would be read again
        // for every pixel.
        const std::uint64_t colour = static_cast<std::uint8_t>(m.color);
        std::uint8_t* line = &m.pixel(x0, y0);
        for (int y = 0; y < 8; ++y, line += kScreenWidth) {
            // Eight pixels in one store: a byte of 1 for each set bit, times the colour.
            const std::uint64_t eight = kGlyphRowOnes[glyph[y]] * colour;
            std::memcpy(line, &eight, sizeof eight);
        }
        m.drew(y0, y0 + 8);
    }
    m.spend(kGlyphNs);
    // The game never prints past the last cell, so the screen never needs to scroll.
    if (++m.cursorColumn > kTextColumns) {
        m.cursorColumn = 1;
        if (m.cursorRow < kTextRows) ++m.cursorRow;
    }
}

}  // namespace

void setScreenMode() {
    operation([&] {
        Machine& m = machine();
        if (m.screenModeSet) return;
        m.screenModeSet = true;
        m.pixels.fill(0);
        m.color = 15;
        m.cursorRow = 1;
        m.cursorColumn = 1;
        m.drew(0, kScreenHeight);
    });
}

void clearScreen() {
    operation([&] {
        Machine& m = machine();
        m.pixels.fill(0);
        m.cursorRow = 1;
        m.cursorColumn = 1;
        m.drew(0, kScreenHeight);
        m.spend(kClearScreenNs);
    });
}

void setColor(double colour) {
    operation([&] {
        const long long c = toPixel(colour);
        KV_CHECK(c >= 0 && c <= 15);
        machine().color = static_cast<int>(c);
    });
}

void setTextCursor(int row, int column) {
    operation([&] {
        KV_CHECK(row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns);
        Machine& m = machine();
        m.cursorRow = row;
        m.cursorColumn = column;
    });
}

void printText(std::string_view text, bool endLine) {
    operation([&] {
        Machine& m = machine();
        for (char ch : text) drawGlyph(m, static_cast<unsigned char>(ch));
        if (endLine) {
            m.cursorColumn = 1;
            if (m.cursorRow < kTextRows) ++m.cursorRow;
        }
    });
}

std::string numberText(double value) {
    const double whole = std::nearbyint(value);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(whole));
    std::string text = whole < 0 ? "-" : " ";
    text += digits;
    text += ' ';
    return text;
}

void printNumber(double value, bool endLine) {
    printText(numberText(value), endLine);
}

void printAt(int row, int column, std::string_view text) {
    setTextCursor(row, column);
    step();
    printText(text, true);
}

void drawLine(double x1, double y1, double x2, double y2, int colour) {
    operation([&] {
        Machine& m = machine();
        KV_CHECK(colour >= -1 && colour <= 15);
        const int c = colour == -1 ? m.color : colour;
        long long ax = toPixel(x1), ay = toPixel(y1), bx = toPixel(x2), by = toPixel(y2);
        const long long startY = ay;
        m.spend(kLineNs);
        // A line wholly to one side of the screen draws nothing; skip walking it.
        if ((ax < 0 && bx < 0) || (ay < 0 && by < 0) ||
            (ax >= kScreenWidth && bx >= kScreenWidth) ||
            (ay >= kScreenHeight && by >= kScreenHeight)) {
            return;
        }
        const long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
        const long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
        long long err = dx + dy;
        long long drawn = 0;
        for (;;) {
            plot(m, ax, ay, c);
            ++drawn;
            if (ax == bx && ay == by) break;
            const long long e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                ax += sx;
            }
            if (e2 <= dx) {
                err += dx;
                ay += sy;
            }
        }
        m.drew(static_cast<int>(std::clamp<long long>(std::min(startY, ay), 0, kScreenHeight)),
               static_cast<int>(std::clamp<long long>(std::max(startY, ay) + 1, 0, kScreenHeight)));
        m.spend(drawn * kLinePixelNs);
    });
}

void setPixel(double x, double y, int colour) {
    operation([&] {
        KV_CHECK(colour >= 0 && colour <= 15);
        Machine& m = machine();
        m.spend(kPointNs);
        const long long px = toPixel(x), py = toPixel(y);
        if (!onScreen(px, py)) return;
        plot(m, px, py, colour);
        m.drew(static_cast<int>(py), static_cast<int>(py) + 1);
    });
}

void putImage(double x, double y, std::span<const std::int16_t> image) {
    operation([&] {
        Machine& m = machine();
        m.spend(kImageNs);
        if (image.size() < 2) return;
        const int width = image[0];
        const int height = image[1];
        if (width <= 0 || height <= 0) return;
        const long long left = toPixel(x), top = toPixel(y);
        // Only the rows whose four planes lie wholly inside the image's words are drawn.
        const std::size_t bytesHeld = (image.size() - 2) * 2;
        const int stride = planeBytes(width);
        const std::size_t rowBytes = static_cast<std::size_t>(stride) * 4;
        const int rows = static_cast<int>(std::min<std::size_t>(height, bytesHeld / rowBytes));
        // Clipped once, not pixel by pixel.
        const int firstRow = static_cast<int>(std::clamp<long long>(-top, 0, rows));
        const int endRow = static_cast<int>(std::clamp<long long>(kScreenHeight - top, 0, rows));
        const int firstCol = static_cast<int>(std::clamp<long long>(-left, 0, width));
        const int endCol = static_cast<int>(std::clamp<long long>(kScreenWidth - left, 0, width));
        for (int r = firstRow; r < endRow; ++r)
            imageRow(image, r, firstCol, endCol, &m.pixel(0, static_cast<int>(top + r)) + left);
        m.drew(static_cast<int>(std::clamp<long long>(top, 0, kScreenHeight)),
               static_cast<int>(std::clamp<long long>(top + rows, 0, kScreenHeight)));
        m.spend(static_cast<VirtualNs>(rows) * width * kImagePixelNs);
    });
}

void getImage(double x1, double y1, double x2, double y2, std::span<std::int16_t> buffer) {
    operation([&] {
        Machine& m = machine();
        m.spend(kCaptureNs);
        long long ax = toPixel(x1), ay = toPixel(y1), bx = toPixel(x2), by = toPixel(y2);
        if (ax > bx) std::swap(ax, bx);
        if (ay > by) std::swap(ay, by);
        const long long width = bx - ax + 1, height = by - ay + 1;
        if (buffer.size() < 2 || width > 0x7FFF || height > 0x7FFF) return;
        buffer[0] = static_cast<std::int16_t>(width);
        buffer[1] = static_cast<std::int16_t>(height);
        const int stride = planeBytes(static_cast<int>(width));
        const std::size_t rowBytes = static_cast<std::size_t>(stride) * 4;
        const std::size_t bytesHeld = (buffer.size() - 2) * 2;
        const long long rows =
            std::min<long long>(height, static_cast<long long>(bytesHeld / rowBytes));
        auto setByte = [&](std::size_t i, unsigned value) {
            std::uint16_t word = static_cast<std::uint16_t>(buffer[2 + i / 2]);
            word = (i % 2 == 0) ? static_cast<std::uint16_t>((word & 0xFF00) | value)
                                : static_cast<std::uint16_t>((word & 0x00FF) | (value << 8));
            buffer[2 + i / 2] = static_cast<std::int16_t>(word);
        };
        for (long long r = 0; r < rows; ++r) {
            const std::size_t rowStart = static_cast<std::size_t>(r) * rowBytes;
            const long long py = ay + r;
            const bool rowOnScreen = py >= 0 && py < kScreenHeight;
            for (int byte = 0; byte < stride; ++byte) {
                // The eight pixels of this byte, spread over the four planes at once.
                unsigned planes[4] = {0, 0, 0, 0};
                const long long px0 = ax + byte * 8;
                if (rowOnScreen && byte * 8 + 8 <= width && px0 >= 0 && px0 + 8 <= kScreenWidth) {
                    std::uint64_t eight;
                    std::memcpy(&eight, &m.pixel(static_cast<int>(px0), static_cast<int>(py)), 8);
                    for (int plane = 0; plane < 4; ++plane) planes[plane] = gather(eight >> plane);
                } else {
                    for (int bit = 0; bit < 8 && rowOnScreen; ++bit) {
                        const long long px = px0 + bit;
                        if (byte * 8 + bit >= width || px < 0 || px >= kScreenWidth) continue;
                        const unsigned colour = m.pixel(static_cast<int>(px), static_cast<int>(py));
                        for (int plane = 0; plane < 4; ++plane)
                            planes[plane] |= ((colour >> plane) & 1u) << (7 - bit);
                    }
                }
                for (int plane = 0; plane < 4; ++plane)
                    setByte(rowStart + static_cast<std::size_t>(plane) * stride + byte,
                            planes[plane]);
            }
        }
        m.spend(rows * width * kCapturePixelNs);
    });
}

}  // namespace kv
