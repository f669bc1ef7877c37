/*
 * Checks how a 320 by 200 picture of palette indices is scaled into a 32-bit window buffer, and
 * the line of figures the window statistics give. Each picture test lays out a Window, shows it a
 * picture and compares the buffer, rectangles or placement with worked-out values or a fresh
 * window. Order matters: a later show on the same Window is expected to write just what differs
 * from the earlier ones.
 */
#include "host/picture_scaler.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "host/window_stats.h"
#include "machine/palette.h"

namespace kv {
namespace {

using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// A window's pixels, with the scaler that writes them.
struct Window {
    // pictureHeight is the height the 200 rows stand for beside 320 columns: 240 gives a 4:3
    // picture, kScreenHeight square pixels. The buffer starts as zeros, alpha included, so a pixel
    // equal to colour(0) must have been written.
    Window(int width, int height, int pictureHeight)
        : w(width), h(height), out(static_cast<std::size_t>(width) * height) {
        scaler.layout(w, h, pictureHeight);
    }
    std::vector<PixelRect> show(const Pixels& p, int top = 0, int bottom = kScreenHeight) {
        return scaler.update(p, top, bottom, out.data(), w * 4);
    }
    std::uint32_t at(int x, int y) const { return out[static_cast<std::size_t>(y) * w + x]; }

    int w, h;
    std::vector<std::uint32_t> out;
    PictureScaler scaler;
};

std::uint32_t colour(int c) {
    return 0xFF000000u | kPalette[c];
}

// Neighbours differ by 7 along a row and by 3 down a column, modulo 16, so a sample taken one
// pixel off shows as a wrong colour.
Pixels pattern() {
    Pixels p{};
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            p[static_cast<std::size_t>(y) * kScreenWidth + x] =
                static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
    return p;
}

TEST(PictureScalerTest, AWholeMultipleIsPlainNearestNeighbour) {
    Window win(960, 600, kScreenHeight);
    const Pixels p = pattern();
    const std::vector<PixelRect> written = win.show(p);
    ASSERT_EQ(written, (std::vector<PixelRect>{{0, 0, 960, 600}}));
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 960; ++x)
            ASSERT_EQ(win.at(x, y),
                      colour(p[static_cast<std::size_t>(y / 3) * kScreenWidth + x / 3]))
                << x << "," << y;
}

// The 4:3 stretch of 200 rows to 960 blends no more than the seam between two enlarged rows:
// every column stays exact, and every window row is one source row or a mix of two neighbours.
TEST(PictureScalerTest, TheFourThreeStretchStaysSharp) {
    Window win(1280, 960, 240);
    Pixels p{};
    for (int y = 0; y < kScreenHeight; ++y)
        p[static_cast<std::size_t>(y) * kScreenWidth] = y % 2 ? 15 : 0;
    win.show(p);
    int pure = 0;
    for (int y = 0; y < 960; ++y) {
        const std::uint32_t left = win.at(0, y);
        for (int x = 1; x < 4; ++x) ASSERT_EQ(win.at(x, y), left) << "columns blend at row " << y;
        ASSERT_EQ(win.at(4, y), colour(0));
        pure += left == colour(0) || left == colour(15);
    }
    // Each source row covers 4.8 window rows, with 199 seams between them. At one blended row a
    // seam, at least 761 rows stay pure; the bound of 720 leaves some room.
    EXPECT_GE(pure, 960 * 3 / 4);
}

TEST(PictureScalerTest, OnlyWhatChangedIsWrittenAgain) {
    Window win(1280, 960, 240);
    Pixels p = pattern();
    win.show(p);
    EXPECT_TRUE(win.show(p).empty()) << "an unchanged picture writes nothing";
    const std::vector<std::uint32_t> before = win.out;
    // These pixels had colours 2 and 10, so both really change. Together they cover window columns
    // 400 to 415 and rows 240 to 249, which one rectangle must hold with little to spare.
    p[50 * kScreenWidth + 100] = 15;
    p[51 * kScreenWidth + 103] = 15;
    const std::vector<PixelRect> written = win.show(p, 40, 60);
    ASSERT_EQ(written.size(), 1u);
    const PixelRect r = written[0];
    EXPECT_LE(r.x, 400);
    EXPECT_GE(r.x + r.w, 416);
    EXPECT_LE(r.w, 24);
    EXPECT_LE(r.y, 50 * 960 / 200);
    EXPECT_GE(r.y + r.h, 52 * 960 / 200);
    EXPECT_LE(r.h, 16);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x)
            if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
                ASSERT_EQ(win.at(x, y), before[static_cast<std::size_t>(y) * 1280 + x])
                    << x << "," << y;
            }
    EXPECT_EQ(win.at(401, 50 * 960 / 200 + 2), colour(15));
    // A change outside the rows it is told of waits for a present that looks there.
    p[150 * kScreenWidth] = 15;
    // Row 150 must stay pending here: if this call recorded the whole picture as shown, the next
    // one would find nothing to write.
    EXPECT_TRUE(win.show(p, 0, 100).empty());
    EXPECT_EQ(win.show(p, 100, 200).size(), 1u);
}

// Changes far apart on the same rows go out as rectangles of their own, so a present sends
// what changed rather than everything between; the window ends as a whole redraw leaves it.
TEST(PictureScalerTest, ChangesApartAreSentApartAndAddUpToTheWholePicture) {
    const struct {
        int w, h, pictureHeight;
    } windows[] = {{1280, 960, 240},
                   {960, 600, kScreenHeight},
                   {1000, 700, 240},
                   {333, 207, kScreenHeight},
                   {250, 150, 240}};
    for (const auto& c : windows) {
        Window win(c.w, c.h, c.pictureHeight);
        Pixels p = pattern();
        win.show(p);
        unsigned seed = 7;
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 30; ++i) {
                // The fixed seed and unsigned wraparound repeat the same edits for each window,
                // and % 16 keeps colours within the palette.
                seed = seed * 1103515245u + 12345u;
                const unsigned x = (seed >> 8) % kScreenWidth, y = (seed >> 20) % kScreenHeight;
                p[y * kScreenWidth + x] = static_cast<std::uint8_t>(seed % 16);
            }
            win.show(p);
        }
        Window fresh(c.w, c.h, c.pictureHeight);
        fresh.show(p);
        ASSERT_EQ(win.out, fresh.out) << c.w << "x" << c.h;
    }
    Window win(1280, 960, 240);
    Pixels p = pattern();
    win.show(p);
    p[50 * kScreenWidth + 10] = 15;
    p[50 * kScreenWidth + 300] = 15;
    const std::vector<PixelRect> written = win.show(p);
    ASSERT_EQ(written.size(), 2u);
    // Source column 10 fills window columns 40 to 43 and column 300 starts at 1200. With 4 columns
    // of slack, the first rectangle ends by 48 and the second starts at 1196 or later.
    EXPECT_LE(written[0].x + written[0].w, 11 * 4 + 4);
    EXPECT_GE(written[1].x, 300 * 4 - 4);
}

TEST(PictureScalerTest, ThePictureIsCentredOnBlackInAnyWindow) {
    // In 1000 by 600 the height decides: 600 rows at 4:3 give 800 columns, leaving 100 on each
    // side. In 1281 by 801 the width decides: 1281 * 200 / 320 is 800.6, cut to 800.
    const struct {
        int w, h, pictureHeight;
        PixelRect place;
    } cases[] = {
        {1000, 600, 240, {100, 0, 800, 600}}, {640, 700, 240, {0, 110, 640, 480}},
        {1024, 768, 240, {0, 0, 1024, 768}},  {1281, 801, kScreenHeight, {0, 0, 1281, 800}},
        {100, 60, 240, {10, 0, 80, 60}},
    };
    for (const auto& c : cases) {
        Window win(c.w, c.h, c.pictureHeight);
        EXPECT_EQ(win.scaler.placement(), c.place) << c.w << "x" << c.h;
        Pixels p;
        p.fill(15);
        win.show(p);
        const PixelRect& r = c.place;
        EXPECT_EQ(win.at(r.x, r.y), colour(15));
        EXPECT_EQ(win.at(r.x + r.w - 1, r.y + r.h - 1), colour(15));
        if (r.x > 0) {
            EXPECT_EQ(win.at(r.x - 1, r.y), colour(0));
        }
        if (r.y > 0) {
            EXPECT_EQ(win.at(r.x, r.y - 1), colour(0));
        }
        if (r.x + r.w < c.w) {
            EXPECT_EQ(win.at(r.x + r.w, r.y), colour(0));
        }
    }
}

TEST(WindowStatsTest, TheLineGivesEachFigure) {
    WindowStats stats(1'000'000'000, 0);
    for (int i = 1; i <= 100; ++i) stats.presented(0, i * 10'000);  // 0.01 .. 1 ms late
    stats.keyToPicture(4'000'000);
    stats.keyToPicture(10'000'000);
    // The 50th and 99th of the hundred latenesses are 0.500 and 0.990 ms, the presses average (4 +
    // 10) / 2 = 7 ms, and 0.5 s of CPU in 2 s is 25 %.
    EXPECT_EQ(stats.line(3'000'000'000, 500'000'000),
              "stats: 2.000 s real, 100 presents, lateness p50 0.500 ms p99 0.990 ms, "
              "key-to-picture mean 7.000 ms max 10.000 ms over 2 presses, CPU 25.00 %");
    // With no time passed and no samples, the CPU share must still print as 0.00, not the result
    // of dividing by zero.
    EXPECT_TRUE(std::regex_match(
        WindowStats(0, 0).line(0, 0),
        std::regex("stats: 0.000 s real, 0 presents, .* over 0 presses, CPU 0.00 %")));
}

}  // namespace
}  // namespace kv
