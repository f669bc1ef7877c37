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
    if (v >= -kFarAway && v <= kFarAway) {
#if defined(__wasm__)
        return static_cast<long long>(std::nearbyint(v));
#else
        // A whole number as nearbyint rounds it (to the nearest, halves to even), without a
        // call: a sum of the size of 2^52 holds no fraction, so adding 2^52 rounds, and taking
        // it away again is exact.
        constexpr double kTwoTo52 = 4503599627370496.0;
        return static_cast<long long>(v >= 0 ? (v + kTwoTo52) - kTwoTo52
                                             : (v - kTwoTo52) + kTwoTo52);
#endif
    }
    if (!std::isfinite(v)) return static_cast<long long>(kFarAway);
    return static_cast<long long>(v > 0 ? kFarAway : -kFarAway);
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

namespace {

// The text of printNumber into `out`, which holds 512 characters; returns its length. A whole
// number below 10^18 is written digit by digit, as "%.0f" writes it; the rest (the largest,
// infinities, NaN) by "%.0f" itself.
std::size_t writeNumber(double value, char* out) {
    const double whole = std::nearbyint(value);
    const double magnitude = std::fabs(whole);
    std::size_t n = 0;
    out[n++] = whole < 0 ? '-' : ' ';
    if (magnitude < 1e18) {
        char digits[20];
        int count = 0;
        auto rest = static_cast<std::uint64_t>(magnitude);
        do {
            digits[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (count > 0) out[n++] = digits[--count];
    } else {
        n += static_cast<std::size_t>(std::snprintf(out + n, 509, "%.0f", magnitude));
    }
    out[n++] = ' ';
    return n;
}

}  // namespace

std::string numberText(double value) {
    char text[512];
    return std::string(text, writeNumber(value, text));
}

void printNumber(double value, bool endLine) {
    char text[512];
    printText(std::string_view(text, writeNumber(value, text)), endLine);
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

// One row of a capture into the image form: `row` holds stride * 8 pixels (colour 0 past the
// width), `out` gets the row's four planes of `stride` bytes each.
void encodeRow(const std::uint8_t* row, unsigned char* out, int stride) {
    int byte = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: each plane's bits are the top bits of the bytes shifted up, one
    // mask of them two plane bytes with the leftmost pixel in the lowest bit.
    for (; byte + 2 <= stride; byte += 2) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + byte * 8));
        for (int plane = 0; plane < 4; ++plane) {
            const auto bits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi64(sixteen, 7 - plane)));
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
}

// A row of a sprite is a dozen pixels or so: copied in two words that may overlap, not by a
// call to memcpy.
void copyRow(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        std::memcpy(to, from, n);
    }
}

// The rows of an image on the screen, its top left corner at (left, top): from `pixels` (a
// byte a pixel, rows `pitch` apart) when given, else from the image's words. Clipped once,
// not pixel by pixel; only the rows whose four planes lie wholly inside the words are drawn.
void drawImage(Machine& m, long long left, long long top, const ImageShape& s,
               std::span<const std::int16_t> image, const std::uint8_t* pixels, std::size_t pitch) {
    const int firstRow = static_cast<int>(std::clamp<long long>(-top, 0, s.rows));
    const int endRow = static_cast<int>(std::clamp<long long>(kScreenHeight - top, 0, s.rows));
    const int firstCol = static_cast<int>(std::clamp<long long>(-left, 0, s.width));
    const int endCol = static_cast<int>(std::clamp<long long>(kScreenWidth - left, 0, s.width));
    if (pixels == nullptr && !plainDrawing && firstCol < endCol && firstRow < endRow) {
        pixels = decodedPixels(image, s);
        pitch = static_cast<std::size_t>(s.width);
    }
    for (int r = firstRow; r < endRow; ++r) {
        std::uint8_t* line = &m.pixel(0, static_cast<int>(top + r)) + left;
        if (pixels != nullptr) {
            copyRow(line + firstCol, pixels + static_cast<std::size_t>(r) * pitch + firstCol,
                    static_cast<std::size_t>(endCol - firstCol));
        } else {
            imageRow(image, r, firstCol, endCol, line);
        }
    }
    m.drew(static_cast<int>(std::clamp<long long>(top, 0, kScreenHeight)),
           static_cast<int>(std::clamp<long long>(top + s.rows, 0, kScreenHeight)));
    m.spend(static_cast<VirtualNs>(s.rows) * s.width * kImagePixelNs);
}

// The pixels of a capture's rows, a byte a pixel, rows `pitch` apart: off the screen colour 0,
// past the width left as they are.
void captureRows(const Machine& m, long long ax, long long ay, int w, int rows, std::uint8_t* out,
                 std::size_t pitch) {
    const int from = static_cast<int>(std::clamp<long long>(-ax, 0, w));
    const int to = static_cast<int>(std::clamp<long long>(kScreenWidth - ax, 0, w));
    for (int r = 0; r < rows; ++r, out += pitch) {
        const long long py = ay + r;
        if (py >= 0 && py < kScreenHeight && from < to) {
            const std::uint8_t* screen =
                &m.pixels[static_cast<std::size_t>(py) * kScreenWidth + (ax + from)];
            // Only a colour's four bits reach the planes.
            for (int i = 0, n = to - from; i < n; ++i) out[from + i] = screen[i] & 0x0F;
        } else {
            std::fill(out + from, out + to, std::uint8_t{0});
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
        drawImage(m, toPixel(x), toPixel(y), s, image, nullptr, 0);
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
        for (int r = 0; r < s.rows; ++r) {
            captureRows(m, ax, ay + r, w, 1, row, 0);
            encodeRow(row, bytes + static_cast<std::size_t>(r) * stride * 4, stride);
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

void CaptureBuffer::writePending() const {
    auto* bytes = reinterpret_cast<unsigned char*>(words_.data() + 2);
    const std::size_t pitch = static_cast<std::size_t>(stride_) * 8;
    for (int r = 0; r < rows_; ++r)
        encodeRow(pixels_.data() + r * pitch, bytes + static_cast<std::size_t>(r) * stride_ * 4,
                  stride_);
    pending_ = false;
}

void getImage(double x1, double y1, double x2, double y2, CaptureBuffer& buffer) {
    if (plainDrawing) {
        getImage(x1, y1, x2, y2, buffer.words());
        return;
    }
    operation([&] {
        Machine& m = machine();
        m.spend(kCaptureNs);
        long long ax = toPixel(x1), ay = toPixel(y1), bx = toPixel(x2), by = toPixel(y2);
        if (ax > bx) std::swap(ax, bx);
        if (ay > by) std::swap(ay, by);
        const long long width = bx - ax + 1, height = by - ay + 1;
        std::vector<std::int16_t>& words = buffer.words_;
        if (words.size() < 2 || width > 0x7FFF || height > 0x7FFF) return;
        // The capture before, not yet in the words, goes in now where this one leaves some of
        // its words as they are.
        const int stride = planeBytes(static_cast<int>(width));
        const std::size_t rowBytes = static_cast<std::size_t>(stride) * 4;
        const int rows = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(height),
                                                                (words.size() - 2) * 2 / rowBytes));
        if (buffer.pending_ && static_cast<std::size_t>(buffer.rows_) * buffer.stride_ * 4 >
                                   static_cast<std::size_t>(rows) * rowBytes)
            buffer.writePending();
        words[0] = static_cast<std::int16_t>(width);
        words[1] = static_cast<std::int16_t>(height);
        const std::size_t pitch = static_cast<std::size_t>(stride) * 8;
        buffer.pixels_.assign(static_cast<std::size_t>(rows) * pitch, 0);
        captureRows(m, ax, ay, static_cast<int>(width), rows, buffer.pixels_.data(), pitch);
        buffer.rows_ = rows;
        buffer.stride_ = stride;
        buffer.pending_ = true;
        m.spend(static_cast<VirtualNs>(rows) * width * kCapturePixelNs);
    });
}

void putImage(double x, double y, const CaptureBuffer& image) {
    if (plainDrawing || !image.pending_) {
        putImage(x, y, image.words());
        return;
    }
    operation([&] {
        Machine& m = machine();
        m.spend(kImageNs);
        const ImageShape s = shapeOf(image.words_);
        KV_CHECK(s.rows == image.rows_ && s.stride == image.stride_);
        drawImage(m, toPixel(x), toPixel(y), s, image.words_, image.pixels_.data(),
                  static_cast<std::size_t>(image.stride_) * 8);
    });
}

}  // namespace kv
