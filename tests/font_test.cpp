#include "machine/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kv {
namespace {

constexpr int kGlyphCount = kLastGlyph - kFirstGlyph + 1;

const std::uint8_t* Glyph(char c) {
    return kFont[c - kFirstGlyph];
}

bool IsBlank(const std::uint8_t* glyph) {
    for (int row = 0; row < 8; ++row) {
        if (glyph[row] != 0) return false;
    }
    return true;
}

TEST(FontTest, OnlySpaceIsBlank) {
    EXPECT_TRUE(IsBlank(Glyph(' ')));
    for (int code = kFirstGlyph + 1; code <= kLastGlyph; ++code) {
        EXPECT_FALSE(IsBlank(kFont[code - kFirstGlyph])) << "code " << code;
    }
}

// Text is read back off the screen by matching bitmaps, so two identical
// glyphs would make that reading ambiguous.
TEST(FontTest, GlyphsArePairwiseDistinct) {
    for (int a = 0; a < kGlyphCount; ++a) {
        for (int b = a + 1; b < kGlyphCount; ++b) {
            EXPECT_NE(std::memcmp(kFont[a], kFont[b], 8), 0)
                << "'" << static_cast<char>(a + kFirstGlyph) << "' and '"
                << static_cast<char>(b + kFirstGlyph) << "' share a bitmap";
        }
    }
}

// Column 7 and row 7 are the gaps between neighbouring cells; only the
// descenders may use row 7.
TEST(FontTest, GlyphsLeaveTheCellGaps) {
    const std::string descenders = "gjpqy";
    for (int code = kFirstGlyph; code <= kLastGlyph; ++code) {
        const std::uint8_t* glyph = kFont[code - kFirstGlyph];
        const char c = static_cast<char>(code);
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(glyph[row] & 0x01, 0) << "'" << c << "' row " << row;
        }
        if (descenders.find(c) == std::string::npos) {
            EXPECT_EQ(glyph[7], 0) << "'" << c << "' reaches row 7";
        } else {
            EXPECT_NE(glyph[7], 0) << "'" << c << "' lacks its descender";
        }
    }
}

// Spot checks that the table is indexed from code 32 in ASCII order and that
// bit 7 is the leftmost pixel.
TEST(FontTest, LayoutMatchesAsciiOrderAndBitOrder) {
    struct Case {
        char c;
        int row;
        std::uint8_t bits;
    };
    const Case cases[] = {
        {'!', 0, 0b00110000}, {'0', 2, 0b11001110}, {'A', 4, 0b11111110},
        {'L', 0, 0b11000000}, {'_', 6, 0b11111110}, {'~', 3, 0b11011100},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(Glyph(tc.c)[tc.row], tc.bits) << "'" << tc.c << "' row " << tc.row;
    }
}

}  // namespace
}  // namespace kv
