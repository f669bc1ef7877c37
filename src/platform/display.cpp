/*
 * Draws text, lines, points and images into the machine's framebuffer of one byte a pixel, and
 * captures rectangles back out of it. Drawing runs inside operation(), keeps to the pixels on the
 * screen, and reports the rows it touched through drew(). The current colour and the text cursor
 * stay in the machine between calls: setColor serves later text and lines of colour -1. Images
 * hold four bit planes, one for each bit of the colour, and are converted eight pixels at a time
 * where possible.
 */
#include "platform/display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/check.h"
#include "platform/font.h"
#include "platform/image_layout.h"
#include "platform/key_events.h"

namespace kv {

namespace {

// Anything this far off the screen is simply off it; keeps the conversion to int defined.
constexpr double kFarAway = 1.0e9;

// Ties go to the even number in the default rounding mode: 62.5 gives 62 and 63.5 gives 64. NaN
// and both infinities become +1e9, past the right or bottom edge.
long long toPixel(double v) {
    if (!std::isfinite(v)) return static_cast<long long>(kFarAway);
    if (v > kFarAway) return static_cast<long long>(kFarAway);
    if (v < -kFarAway) return -static_cast<long long>(kFarAway);
    return static_cast<long long>(std::nearbyint(v));
}

bool onScreen(long long x, long long y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// Eight pixels in a row are eight bytes, the leftmost at the lowest address. kSpread[b] holds
// the bits of a plane byte b, one a pixel (the top bit leftmost), and gather() is its inverse
// for the lowest bit of each pixel.
constexpr std::array<std::uint64_t, 256> makeSpread() {
    // For b = 0x81 the bits land in bytes 0 and 7, the two outer pixels. Shifting by 8 * j puts
    // pixel j at address j only where the lowest byte is stored first, so the memcpy calls in
    // putImage and getImage need a little-endian host.
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            table[b] |= static_cast<std::uint64_t>((b >> (7 - j)) & 1u) << (8 * j);
    return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = makeSpread();

unsigned gather(std::uint64_t eight) {
    // Byte j's lowest bit to bit 7 - j of the top byte; no two products meet.
    return static_cast<unsigned>(((eight & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

// Byte i of an image's data, after its two size words.
unsigned imageByte(std::span<const std::int16_t> image, std::size_t i) {
    const auto word = static_cast<std::uint16_t>(image[2 + i / 2]);
    return i % 2 == 0 ? (word & 0xFFu) : (word >> 8);
}

// Does not mark the row dirty: the caller must call drew(), or the pixel may not be presented.
void plot(Machine& m, long long x, long long y, int colour) {
    if (onScreen(x, y))
        m.pixel(static_cast<int>(x), static_cast<int>(y)) = static_cast<std::uint8_t>(colour);
}

// Paints the whole 8 by 8 cell, its background in colour 0, so new text replaces old. A character
// outside the font shows the font's first glyph. With the cursor outside the text grid nothing is
// drawn, but the time is spent and the cursor moves on.
void drawGlyph(Machine& m, unsigned char ch) {
    const int row = m.cursorRow;
    const int column = m.cursorColumn;
    if (row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns) {
        const std::uint8_t* glyph =
            (ch >= kFirstGlyph && ch <= kLastGlyph) ? kFont[ch - kFirstGlyph] : kFont[0];
        const int x0 = 8 * (column - 1);
        const int y0 = 8 * (row - 1);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool on = (glyph[y] >> (7 - x)) & 1;
                m.pixel(x0 + x, y0 + y) = static_cast<std::uint8_t>(on ? m.color : 0);
            }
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

// Only the first call clears the picture and resets the colour and cursor. The flag then stays
// set, so a later call leaves the display as it is.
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
        // A text that ends in column 40 has already wrapped, so this moves down once more: 40
        // characters from row 5, column 1 leave the cursor on row 7.
        if (endLine) {
            m.cursorColumn = 1;
            if (m.cursorRow < kTextRows) ++m.cursorRow;
        }
    });
}

// The sign has a place of its own and a space follows the digits: 42 gives " 42 " and -3 gives "-3
// ". A value such as -0.4 rounds to minus zero, which is not below 0, and gives " 0 ".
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
        // Bresenham's walk in the form that serves all directions: dy is kept negative and err
        // combines both axes. From (0, 0) to (2, 1), dx = 2, dy = -1 and err = 1, which plots (0,
        // 0), (1, 1) and (2, 1).
        const long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
        const long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
        long long err = dx + dy;
        long long drawn = 0;
        for (;;) {
            plot(m, ax, ay, c);
            ++drawn;
            if (ax == bx && ay == by) break;
            // Read once, so both tests judge the same error; a diagonal step is one where both
            // pass.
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
        // ay has reached the end row by now. A line from y 140 up to 138 marks rows 138 to 140.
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

// Copies the image to the screen with its top left corner at (x, y). Colour 0 is written like the
// others, so nothing beneath shows through. After the width and height, each row holds one run of
// stride bytes for each plane, plane 0 first.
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
        // The part of the rectangle that is on the screen, in image coordinates.
        const long long fromCol = std::max(0LL, -left);
        const long long toCol = std::min<long long>(width, kScreenWidth - left);
        const long long fromRow = std::max(0LL, -top);
        const long long toRow = std::min<long long>(rows, kScreenHeight - top);
        for (long long r = fromRow; r < toRow; ++r) {
            const std::size_t rowStart = static_cast<std::size_t>(r) * rowBytes;
            std::uint8_t* line = &m.pixel(0, static_cast<int>(top + r));
            // A byte of each plane at a time: eight pixels.
            for (long long byte = fromCol / 8; byte * 8 < toCol; ++byte) {
                unsigned planes[4];
                for (int plane = 0; plane < 4; ++plane)
                    planes[plane] = imageByte(
                        image, rowStart + static_cast<std::size_t>(plane * stride + byte));
                // Eight bytes may be written at once only if all eight columns are in the image
                // and on the screen; otherwise the copy would spill past an edge. Shifting a
                // spread plane by its number sets that bit of the colour in each pixel's byte.
                if (byte * 8 >= fromCol && byte * 8 + 8 <= toCol) {
                    const std::uint64_t eight = kSpread[planes[0]] | kSpread[planes[1]] << 1 |
                                                kSpread[planes[2]] << 2 | kSpread[planes[3]] << 3;
                    std::memcpy(line + left + byte * 8, &eight, 8);
                    continue;
                }
                const long long first = std::max(fromCol, byte * 8);
                const long long last = std::min(toCol, byte * 8 + 8);
                for (long long col = first; col < last; ++col) {
                    const int bit = 7 - static_cast<int>(col - byte * 8);
                    line[left + col] = static_cast<std::uint8_t>(
                        ((planes[0] >> bit) & 1u) | (((planes[1] >> bit) & 1u) << 1) |
                        (((planes[2] >> bit) & 1u) << 2) | (((planes[3] >> bit) & 1u) << 3));
                }
            }
        }
        m.drew(static_cast<int>(std::clamp<long long>(top, 0, kScreenHeight)),
               static_cast<int>(std::clamp<long long>(top + rows, 0, kScreenHeight)));
        // Clipped columns and rows are charged too, so an image costs the same wherever it is put.
        m.spend(static_cast<VirtualNs>(rows) * width * kImagePixelNs);
    });
}

// Captures a rectangle in the layout putImage reads. The corners may come in any order and both
// belong to it: x from 10 to 21 is 12 wide. A buffer without room for the two size words, or a
// side over 32767, leaves the buffer untouched.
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
        // The full height is stored even if the buffer holds fewer rows; putImage works out from
        // the span's length how many it can draw.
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
                    // The shift brings bits of the next pixel into each byte, but gather() masks
                    // off all except the lowest.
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
                // Also done for rows off the screen, whose planes are 0, so old buffer contents
                // there give way to colour 0.
                for (int plane = 0; plane < 4; ++plane)
                    setByte(rowStart + static_cast<std::size_t>(plane) * stride + byte,
                            planes[plane]);
            }
        }
        m.spend(rows * width * kCapturePixelNs);
    });
}

}  // namespace kv
