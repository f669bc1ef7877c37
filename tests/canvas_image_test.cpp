#include "host/web/canvas_image.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/palette.h"

namespace kv {
namespace {

using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

std::array<std::uint8_t, 4> rgbaAt(const CanvasImage& image, int x, int y) {
    const std::uint8_t* p = image.bytes() + (static_cast<std::size_t>(y) * kScreenWidth + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::array<std::uint8_t, 4> rgbaOf(int colour) {
    const std::uint32_t rgb = kPalette[colour];
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 0xFF};
}

TEST(CanvasImage, TheFirstUpdateAndOneAfterInvalidateAreTheWholePicture) {
    Pixels pixels{};
    pixels[5] = 14;
    CanvasImage image;
    // Rows given as unchanged do not matter the first time: the whole picture is converted.
    EXPECT_EQ(image.update(pixels, 0, 0), (PixelRect{0, 0, kScreenWidth, kScreenHeight}));
    EXPECT_EQ(rgbaAt(image, 5, 0), rgbaOf(14));
    EXPECT_EQ(rgbaAt(image, 6, 0), rgbaOf(0));
    EXPECT_EQ(image.update(pixels, 0, kScreenHeight), PixelRect{});
    image.invalidate();
    EXPECT_EQ(image.update(pixels, 10, 11), (PixelRect{0, 0, kScreenWidth, kScreenHeight}));
}

TEST(CanvasImage, ChangesGiveTheOneRectangleThatHoldsThemAll) {
    Pixels pixels{};
    CanvasImage image;
    image.update(pixels, 0, kScreenHeight);
    struct Case {
        std::vector<std::array<int, 3>> changes;  // x, y, colour
        PixelRect expected;
    };
    const Case cases[] = {
        {{{7, 3, 15}}, {7, 3, 1, 1}},
        {{{300, 20, 2}, {10, 150, 4}}, {10, 20, 291, 131}},
        {{{0, 0, 9}, {319, 199, 12}}, {0, 0, kScreenWidth, kScreenHeight}},
        // Drawn again in the colour it had: nothing changed.
        {{{0, 0, 9}}, {}},
    };
    for (const Case& c : cases) {
        int top = kScreenHeight, bottom = 0;
        for (const auto& [x, y, colour] : c.changes) {
            pixels[static_cast<std::size_t>(y) * kScreenWidth + x] =
                static_cast<std::uint8_t>(colour);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
        EXPECT_EQ(image.update(pixels, top, bottom), c.expected);
        for (const auto& [x, y, colour] : c.changes) EXPECT_EQ(rgbaAt(image, x, y), rgbaOf(colour));
    }
}

TEST(CanvasImage, OnlyTheRowsGivenAreLookedAt) {
    Pixels pixels{};
    CanvasImage image;
    image.update(pixels, 0, kScreenHeight);
    pixels[static_cast<std::size_t>(50) * kScreenWidth + 40] = 3;
    pixels[static_cast<std::size_t>(120) * kScreenWidth + 41] = 5;
    EXPECT_EQ(image.update(pixels, 100, 130), (PixelRect{41, 120, 1, 1}));
    EXPECT_EQ(rgbaAt(image, 40, 50), rgbaOf(0));
    // The row left out before is converted once it is given.
    EXPECT_EQ(image.update(pixels, 0, kScreenHeight), (PixelRect{40, 50, 1, 1}));
    // Rows out of the screen are clipped.
    EXPECT_EQ(image.update(pixels, -5, 400), PixelRect{});
}

TEST(CanvasImage, ChangesFarApartArePartsOfTheirOwn) {
    Pixels pixels{};
    CanvasImage image;
    image.update(pixels, 0, kScreenHeight);
    ASSERT_EQ(image.parts().size(), 1U);
    EXPECT_EQ(image.parts()[0], (PixelRect{0, 0, kScreenWidth, kScreenHeight}));
    image.update(pixels, 0, kScreenHeight);
    EXPECT_TRUE(image.parts().empty());
    const auto set = [&](int x, int y, int colour) {
        pixels[static_cast<std::size_t>(y) * kScreenWidth + x] = static_cast<std::uint8_t>(colour);
    };
    struct Case {
        std::vector<std::array<int, 3>> changes;  // x, y, colour
        std::vector<PixelRect> parts;
    };
    const int gap = CanvasImage::kPartGapRows;
    const Case cases[] = {
        // Rows closer than the gap share a part, which spans the columns of both.
        {{{250, 40, 1}, {260, 40 + gap, 2}}, {{250, 40, 11, gap + 1}}},
        // Farther apart: two parts, each as wide as its own changes.
        {{{250, 40, 3}, {100, 41 + gap, 4}, {200, 41 + gap, 4}},
         {{250, 40, 1, 1}, {100, 41 + gap, 101, 1}}},
        // No more parts than the most: the last one takes the rest.
        {{{5, 0, 5}, {5, 20, 5}, {5, 40, 5}, {5, 60, 5}, {9, 80, 5}, {7, 100, 5}},
         {{5, 0, 1, 1}, {5, 20, 1, 1}, {5, 40, 1, 1}, {5, 60, 5, 41}}},
    };
    static_assert(CanvasImage::kMaxParts == 4);
    for (const Case& c : cases) {
        for (const auto& [x, y, colour] : c.changes) set(x, y, colour);
        const PixelRect all = image.update(pixels, 0, kScreenHeight);
        const std::span<const PixelRect> parts = image.parts();
        EXPECT_EQ(std::vector<PixelRect>(parts.begin(), parts.end()), c.parts);
        // The rectangle returned holds them all.
        const PixelRect& first = c.parts.front();
        const PixelRect& last = c.parts.back();
        EXPECT_EQ(all.y, first.y);
        EXPECT_EQ(all.y + all.h, last.y + last.h);
        for (const PixelRect& p : c.parts) EXPECT_TRUE(p.x >= all.x && p.x + p.w <= all.x + all.w);
    }
}

}  // namespace
}  // namespace kv
