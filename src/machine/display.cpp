#include "machine/display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/check.h"
#include "machine/font.h"
#include "machine/image_layout.h"
#include "machine/key_events.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Each byte with its bits in the opposite order.
constexpr auto kReversed = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            table[b] |= static_cast<std::uint8_t>(((b >> j) & 1u) << (7 - j));
    return table;
}();
#endif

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

namespace {

// The plain forms below are the drawing as the image form reads, pixel by pixel; the fast
// ones must give the very same pixels, and a replay with either the very same run.
bool plainDrawing = false;

// A line's pixels, one at a time. Returns how many points its walk took.
long long walkLine(Machine& m, long long ax, long long ay, long long bx, long long by, int c) {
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
    return drawn;
}

// A level or upright line is a run of pixels: filled at once, its points counted, not walked.
long long fillLine(Machine& m, long long ax, long long ay, long long bx, long long by, int c) {
    const auto colour = static_cast<std::uint8_t>(c);
    if (ay == by) {
        const long long from = std::max<long long>(std::min(ax, bx), 0);
        const long long to = std::min<long long>(std::max(ax, bx), kScreenWidth - 1);
        if (ay >= 0 && ay < kScreenHeight && from <= to)
            std::memset(&m.pixel(static_cast<int>(from), static_cast<int>(ay)), colour,
                        static_cast<std::size_t>(to - from + 1));
        return std::llabs(bx - ax) + 1;
    }
    const long long from = std::max<long long>(std::min(ay, by), 0);
    const long long to = std::min<long long>(std::max(ay, by), kScreenHeight - 1);
    if (ax >= 0 && ax < kScreenWidth)
        for (long long y = from; y <= to; ++y)
            m.pixel(static_cast<int>(ax), static_cast<int>(y)) = colour;
    return std::llabs(by - ay) + 1;
}

// How an image's words are read: its size, the rows its words hold whole, and how many of
// its words those rows take (the header's two among them).
struct ImageShape {
    int width = 0;
    int height = 0;
    int rows = 0;
    int stride = 0;  // bytes of one plane of a row
    std::size_t wordsRead = 0;
};

ImageShape shapeOf(std::span<const std::int16_t> image) {
    ImageShape s;
    if (image.size() < 2 || image[0] <= 0 || image[1] <= 0) return s;
    s.width = image[0];
    s.height = image[1];
    s.stride = planeBytes(s.width);
    const std::size_t bytesHeld = (image.size() - 2) * 2;
    const std::size_t rowBytes = static_cast<std::size_t>(s.stride) * 4;
    s.rows = static_cast<int>(std::min<std::size_t>(s.height, bytesHeld / rowBytes));
    s.wordsRead = 2 + (static_cast<std::size_t>(s.rows) * rowBytes + 1) / 2;
    return s;
}

// Images decoded to a byte a pixel, rows ready to copy: the sprites, the melt's blocks.
// An entry is used only while the words it was decoded from are still the image's words, so
// whatever the game does to an image, what is drawn is what its words say.
struct DecodedImage {
    const std::int16_t* data = nullptr;
    std::size_t size = 0;
    std::vector<std::int16_t> words;   // the words read, as they were when decoded
    std::vector<std::uint8_t> pixels;  // width x rows
};
constexpr int kDecodedImages = 16;
// Larger images are drawn from their words each time: the cache's memory stays small.
constexpr std::size_t kMostDecodedPixels = 64 * 1024;
std::array<DecodedImage, kDecodedImages> decoded;
int nextDecoded = 0;
// One row of a capture, a byte a pixel.
std::vector<std::uint8_t> rowScratch;

DecodedImage& entryFor(const std::int16_t* data, std::size_t size) {
    for (DecodedImage& d : decoded)
        if (d.data == data && d.size == size) return d;
    DecodedImage& d = decoded[nextDecoded];
    nextDecoded = (nextDecoded + 1) % kDecodedImages;
    d.data = data;
    d.size = size;
    return d;
}

bool stillHolds(const DecodedImage& d, std::span<const std::int16_t> image, std::size_t words) {
    return d.data == image.data() && d.size == image.size() && d.words.size() == words &&
           std::memcmp(d.words.data(), image.data(), words * sizeof(std::int16_t)) == 0;
}

// The image's pixels, decoded now or earlier; null for an image too large to keep.
const std::uint8_t* decodedPixels(std::span<const std::int16_t> image, const ImageShape& s) {
    const std::size_t count = static_cast<std::size_t>(s.width) * s.rows;
    if (count > kMostDecodedPixels) return nullptr;
    for (const DecodedImage& d : decoded)
        if (stillHolds(d, image, s.wordsRead)) return d.pixels.data();
    DecodedImage& d = entryFor(image.data(), image.size());
    d.words.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(s.wordsRead));
    d.pixels.resize(count);
    for (int r = 0; r < s.rows; ++r)
        imageRow(image, r, 0, s.width, d.pixels.data() + static_cast<std::size_t>(r) * s.width);
    return d.pixels.data();
}

// A capture's plane bytes, a pixel or eight at a time, each byte set inside its word.
void capturePlain(Machine& m, long long ax, long long ay, long long width, const ImageShape& s,
                  std::span<std::int16_t> buffer) {
    const std::size_t rowBytes = static_cast<std::size_t>(s.stride) * 4;
    auto setByte = [&](std::size_t i, unsigned value) {
        std::uint16_t word = static_cast<std::uint16_t>(buffer[2 + i / 2]);
        word = (i % 2 == 0) ? static_cast<std::uint16_t>((word & 0xFF00) | value)
                            : static_cast<std::uint16_t>((word & 0x00FF) | (value << 8));
        buffer[2 + i / 2] = static_cast<std::int16_t>(word);
    };
    for (long long r = 0; r < s.rows; ++r) {
        const std::size_t rowStart = static_cast<std::size_t>(r) * rowBytes;
        const long long py = ay + r;
        const bool rowOnScreen = py >= 0 && py < kScreenHeight;
        for (int byte = 0; byte < s.stride; ++byte) {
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
                setByte(rowStart + static_cast<std::size_t>(plane) * s.stride + byte,
                        planes[plane]);
        }
    }
}

}  // namespace

void setPlainDrawing(bool plain) {
    plainDrawing = plain;
}

void drawLine(double x1, double y1, double x2, double y2, int colour) {
    operation([&] {
        Machine& m = machine();
        KV_CHECK(colour >= -1 && colour <= 15);
        const int c = colour == -1 ? m.color : colour;
        const long long ax = toPixel(x1), ay = toPixel(y1), bx = toPixel(x2), by = toPixel(y2);
        m.spend(kLineNs);
        // A line wholly to one side of the screen draws nothing; skip walking it.
        if ((ax < 0 && bx < 0) || (ay < 0 && by < 0) ||
            (ax >= kScreenWidth && bx >= kScreenWidth) ||
            (ay >= kScreenHeight && by >= kScreenHeight)) {
            return;
        }
        const long long drawn = (!plainDrawing && (ax == bx || ay == by))
                                    ? fillLine(m, ax, ay, bx, by, c)
                                    : walkLine(m, ax, ay, bx, by, c);
        m.drew(static_cast<int>(std::clamp<long long>(std::min(ay, by), 0, kScreenHeight)),
               static_cast<int>(std::clamp<long long>(std::max(ay, by) + 1, 0, kScreenHeight)));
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
        const ImageShape s = shapeOf(image);
        if (s.width == 0) return;
        const long long left = toPixel(x), top = toPixel(y);
        // Clipped once, not pixel by pixel; only the rows whose four planes lie wholly inside
        // the image's words are drawn.
        const int firstRow = static_cast<int>(std::clamp<long long>(-top, 0, s.rows));
        const int endRow = static_cast<int>(std::clamp<long long>(kScreenHeight - top, 0, s.rows));
        const int firstCol = static_cast<int>(std::clamp<long long>(-left, 0, s.width));
        const int endCol = static_cast<int>(std::clamp<long long>(kScreenWidth - left, 0, s.width));
        const std::uint8_t* pixels = plainDrawing || firstCol >= endCol || firstRow >= endRow
                                         ? nullptr
                                         : decodedPixels(image, s);
        for (int r = firstRow; r < endRow; ++r) {
            std::uint8_t* line = &m.pixel(0, static_cast<int>(top + r)) + left;
            if (pixels != nullptr) {
                std::memcpy(line + firstCol,
                            pixels + static_cast<std::size_t>(r) * s.width + firstCol,
                            static_cast<std::size_t>(endCol - firstCol));
            } else {
                imageRow(image, r, firstCol, endCol, line);
            }
        }
        m.drew(static_cast<int>(std::clamp<long long>(top, 0, kScreenHeight)),
               static_cast<int>(std::clamp<long long>(top + s.rows, 0, kScreenHeight)));
        m.spend(static_cast<VirtualNs>(s.rows) * s.width * kImagePixelNs);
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
        const ImageShape s = shapeOf(buffer);
        const VirtualNs cost = static_cast<VirtualNs>(s.rows) * width * kCapturePixelNs;
        if (plainDrawing) {
            capturePlain(m, ax, ay, width, s, buffer);
            m.spend(cost);
            return;
        }
        const int w = static_cast<int>(width);
        // The plane bytes in the order of the words' bytes: little-endian, so byte i of the
        // planes is byte i of the words' storage after the header.
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.data() + 2);
        // Each row's pixels, off the screen and past the width as colour 0, eight to a plane
        // byte; kept beside the words they make, ready for the put that follows.
        const std::size_t count = static_cast<std::size_t>(w) * s.rows;
        DecodedImage* kept = nullptr;
        if (count <= kMostDecodedPixels) {
            kept = &entryFor(buffer.data(), buffer.size());
            kept->pixels.resize(count);
        }
        // Past the screen's edges and the width a row stays colour 0: its scratch is cleared
        // once, and only the part on the screen is copied in.
        const int stride = s.stride;
        rowScratch.assign(static_cast<std::size_t>(stride) * 8, 0);
        std::uint8_t* const row = rowScratch.data();
        const int from = static_cast<int>(std::clamp<long long>(-ax, 0, w));
        const int to = static_cast<int>(std::clamp<long long>(kScreenWidth - ax, 0, w));
        for (int r = 0; r < s.rows; ++r) {
            const long long py = ay + r;
            if (py >= 0 && py < kScreenHeight && from < to) {
                const std::uint8_t* screen =
                    &m.pixel(static_cast<int>(ax + from), static_cast<int>(py));
                // Only a colour's four bits reach the planes.
                for (int i = 0, n = to - from; i < n; ++i) row[from + i] = screen[i] & 0x0F;
            } else {
                std::fill(row + from, row + to, std::uint8_t{0});
            }
            unsigned char* const out = bytes + static_cast<std::size_t>(r) * stride * 4;
            int byte = 0;
#if defined(__SSE2__)
            // Sixteen pixels at a time: each plane's bits are the top bits of the bytes shifted
            // up, one mask of them two plane bytes with the leftmost pixel in the lowest bit.
            for (; byte + 2 <= stride; byte += 2) {
                const __m128i sixteen =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + byte * 8));
                for (int plane = 0; plane < 4; ++plane) {
                    const auto bits = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_slli_epi64(sixteen, 7 - plane)));
                    out[plane * stride + byte] = kReversed[bits & 0xFF];
                    out[plane * stride + byte + 1] = kReversed[bits >> 8];
                }
            }
#endif
            for (; byte < stride; ++byte) {
                std::uint64_t eight;
                std::memcpy(&eight, row + byte * 8, 8);
                const unsigned p0 = gather(eight), p1 = gather(eight >> 1), p2 = gather(eight >> 2),
                               p3 = gather(eight >> 3);
                out[byte] = static_cast<unsigned char>(p0);
                out[stride + byte] = static_cast<unsigned char>(p1);
                out[2 * stride + byte] = static_cast<unsigned char>(p2);
                out[3 * stride + byte] = static_cast<unsigned char>(p3);
            }
            if (kept != nullptr)
                std::memcpy(kept->pixels.data() + static_cast<std::size_t>(r) * w, row,
                            static_cast<std::size_t>(w));
        }
        if (kept != nullptr)
            kept->words.assign(buffer.begin(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(s.wordsRead));
        m.spend(cost);
    });
}

}  // namespace kv
