#include "platform/web/canvas_image.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/palette.h"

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

}  // namespace
}  // namespace kv
