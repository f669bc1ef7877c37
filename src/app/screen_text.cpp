/*
 * Turns a 320 x 200 picture of colour numbers back into the 40 x 25 text grid and writes that grid
 * as JSON. readScreenText visits each 8 x 8 cell, where readCell packs the lit pixels into a
 * 64-bit pattern and looks for the same pattern in the font. The grid is stored from index 0,
 * while textAt and colorAt take positions from 1.
 */
#include "app/screen_text.h"

#include "machine/check.h"
#include "machine/font.h"

namespace kv {

namespace {

constexpr int kCell = 8;

// The cell's lit pixels as 64 bits, row 0 first and the leftmost pixel highest, like the font.
std::uint64_t glyphBits(const std::uint8_t* rows) {
    std::uint64_t bits = 0;
    // Each row pushes the earlier ones up a byte, so row 0 ends in the top byte and eight rows
    // fill the 64 bits exactly.
    for (int y = 0; y < kCell; ++y) bits = bits << 8 | rows[y];
    return bits;
}

void readCell(const Framebuffer& pixels, int row, int column, char& ch, int& colour) {
    // Cell row 1, column 2 starts at x 16, y 8, which is pixel 8 * 320 + 16 = 2576.
    const int x0 = column * kCell;
    const int y0 = row * kCell;
    int lit = 0;
    std::uint8_t rows[kCell] = {};
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            const int c = pixels[static_cast<std::size_t>(y0 + y) * kScreenWidth + x0 + x];
            if (c == 0) continue;
            // `lit` holds the cell's first colour other than black; a second one settles the cell
            // as unreadable at once.
            if (lit != 0 && c != lit) {
                ch = '?';
                colour = -1;
                return;
            }
            lit = c;
            // x 0 sets bit 0x80 and x 7 sets bit 0x01, the font's order.
            rows[y] |= static_cast<std::uint8_t>(0x80 >> x);
        }
    }
    // Answered before the font search, so a blank gets colour 0 and not a glyph's colour.
    if (lit == 0) {
        ch = ' ';
        colour = 0;
        return;
    }
    const std::uint64_t bits = glyphBits(rows);
    for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
        if (glyphBits(kFont[code - kFirstGlyph]) == bits) {
            ch = static_cast<char>(code);
            colour = lit;
            return;
        }
    }
    ch = '?';
    colour = -1;
}

void appendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        // Only quotes and backslashes are escaped, so the text must hold no control characters.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string ScreenText::textAt(int row, int column, int length) const {
    KV_CHECK(row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns);
    // A length that runs past column 40 is cut at the row's end.
    return text[row - 1].substr(column - 1, length);
}

int ScreenText::colorAt(int row, int column) const {
    KV_CHECK(row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns);
    return color[row - 1][column - 1];
}

ScreenText readScreenText(const Framebuffer& pixels) {
    ScreenText screen;
    for (int r = 0; r < kTextRows; ++r) {
        screen.text[r].assign(kTextColumns, ' ');
        for (int c = 0; c < kTextColumns; ++c)
            readCell(pixels, r, c, screen.text[r][c], screen.color[r][c]);
    }
    return screen;
}

std::string screenJson(const ScreenText& screen) {
    std::string out = "{\"text\": [\n";
    for (int r = 0; r < kTextRows; ++r) {
        appendJsonString(out, screen.text[r]);
        // JSON allows no comma after the last element, so the last row gets a bare newline.
        out += r + 1 < kTextRows ? ",\n" : "\n";
    }
    out += "],\n\"color\": [\n";
    for (int r = 0; r < kTextRows; ++r) {
        out += '[';
        for (int c = 0; c < kTextColumns; ++c) {
            if (c > 0) out += ',';
            out += std::to_string(screen.color[r][c]);
        }
        out += r + 1 < kTextRows ? "],\n" : "]\n";
    }
    out += "]}\n";
    return out;
}

}  // namespace kv
