/*
 * Checks the drawing operations by their effect on the state that machine() returns: pixels,
 * cursor, colour and the range of rows marked as drawn on. Most tests prepare the screen, draw,
 * and then look at single pixels and at colour counts over the whole screen, so that stray pixels
 * show up too. Captured images are compared with imagePixel, which serves as the slow, pixel by
 * pixel reference for getImage, putImage and imageRow. The last test covers the row marks that
 * decide what a present has to look at.
 */
#include "machine/display.h"

#include <vector>

#include "machine/font.h"
#include "machine/image_layout.h"
#include "machine_fixture.h"

namespace kv {
namespace {

using DisplayTest = MachineTest;

// Writes the pixels directly and not through a drawing operation, so a background other than 0
// does not depend on the code under test.
void fill(std::uint8_t colour) {
    machine().pixels.fill(colour);
}

int countColour(std::uint8_t colour) {
    int n = 0;
    for (auto p : machine().pixels) n += p == colour;
    return n;
}

// The cell's pixels must be the glyph in `colour` on colour 0.
void expectGlyph(int row, int column, char ch, int colour) {
    // Rows and columns count from 1, so row 3, column 10 covers x 72 to 79 and y 16 to 23. The
    // highest bit of a glyph byte is the leftmost pixel. The character must not lie below
    // kFirstGlyph, because the difference is used as an index.
    const std::uint8_t* glyph = kFont[ch - kFirstGlyph];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool on = (glyph[y] >> (7 - x)) & 1;
            ASSERT_EQ(machine().pixel(8 * (column - 1) + x, 8 * (row - 1) + y), on ? colour : 0)
                << "char '" << ch << "' at pixel " << x << "," << y;
        }
    }
}

TEST_F(DisplayTest, ScreenModeAgainKeepsPictureAndColour) {
    setScreenMode();
    setColor(10);
    setPixel(5, 5, 7);
    // The second call must change nothing, or the pixel and the colour set before it would be
    // lost.
    setScreenMode();
    EXPECT_EQ(px(5, 5), 7);
    EXPECT_EQ(machine().color, 10);
}

TEST_F(DisplayTest, ClearScreenBlanksAndHomesButKeepsColour) {
    fill(9);
    setColor(4);
    setTextCursor(12, 30);
    clearScreen();
    EXPECT_EQ(countColour(0), kScreenWidth * kScreenHeight);
    EXPECT_EQ(machine().cursorRow, 1);
    EXPECT_EQ(machine().cursorColumn, 1);
    EXPECT_EQ(machine().color, 4);
}

TEST_F(DisplayTest, TextCellsAreWholeSoBlanksErase) {
    fill(5);
    setColor(14);
    setTextCursor(3, 10);
    // With false the cursor stays behind the last character, at column 13. With true it goes to
    // column 1 of the next row, even when the text is empty, as the second call shows.
    printText("A b", false);
    expectGlyph(3, 10, 'A', 14);
    expectGlyph(3, 11, ' ', 14);
    expectGlyph(3, 12, 'b', 14);
    // x = 96 is the first pixel of column 13, so it still has the background colour.
    EXPECT_EQ(px(8 * 12, 16), 5) << "the cell after the text is untouched";
    EXPECT_EQ(machine().cursorRow, 3);
    EXPECT_EQ(machine().cursorColumn, 13);
    printText("", true);
    EXPECT_EQ(machine().cursorRow, 4);
    EXPECT_EQ(machine().cursorColumn, 1);
}

TEST_F(DisplayTest, NumbersPrintBlankDigitsBlank) {
    // A blank takes the place of the sign for numbers that are not negative, and another blank
    // follows the digits. Values pass through float, whose neighbours near 123456789 are 8 apart,
    // so that number prints as 123456792.
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, " 0 "},
                 {50, " 50 "},
                 {2749, " 2749 "},
                 {-3, "-3 "},
                 {1.0e7, " 10000000 "},
                 {2.5, " 2 "},
                 {123456789, " 123456792 "},
                 {-9.0e17, "-900000020235812864 "},
                 {1.0e20, " 100000002004087734272 "}};
    for (const auto& c : cases)
        EXPECT_EQ(numberText(static_cast<float>(c.value)), c.text) << c.value;

    setColor(3);
    setTextCursor(22, 1);
    printNumber(7, true);
    expectGlyph(22, 1, ' ', 3);
    expectGlyph(22, 2, '7', 3);
    // The blank after the digit is drawn as a cell and erases what was there.
    expectGlyph(22, 3, ' ', 3);
    EXPECT_EQ(machine().cursorRow, 23);
}

TEST_F(DisplayTest, LinesIncludeBothEndsAndUseCurrentColourForMinusOne) {
    setColor(6);
    drawLine(10, 20, 14, 20, -1);
    // This line runs upwards, so an end point smaller than the start must work as well.
    drawLine(30, 40, 30, 37, 3);
    drawLine(50, 50, 53, 53, 12);
    for (int x = 10; x <= 14; ++x) EXPECT_EQ(px(x, 20), 6);
    for (int y = 37; y <= 40; ++y) EXPECT_EQ(px(30, y), 3);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(px(50 + i, 50 + i), 12);
    // The lines have 5, 4 and 4 pixels, and the sum proves that nothing else was drawn.
    EXPECT_EQ(countColour(0), kScreenWidth * kScreenHeight - 5 - 4 - 4);
}

TEST_F(DisplayTest, OffScreenPixelsAreSkippedOneByOne) {
    drawLine(310, 5, 330, 5, 2);      // runs off the right edge
    drawLine(400, 140, 400, 138, 3);  // a parked shot
    drawLine(-50, 60, -50, 63, 4);    // an inactive bomb's trail
    drawLine(5, -2, 5, 1, 5);         // from above the top edge
    // Taken as offsets into pixels stored row by row, (-1, 0) lies just before the first pixel,
    // and (320, 199) and (0, 200) both lie just past the last.
    setPixel(-1, 0, 9);
    setPixel(320, 199, 9);
    setPixel(0, 200, 9);
    // Of the line from 310 to 330 only x 310 to 319 is visible, and of the one from y -2 to 1 only
    // rows 0 and 1.
    EXPECT_EQ(countColour(2), 10);
    EXPECT_EQ(countColour(5), 2);
    EXPECT_EQ(countColour(0), kScreenWidth * kScreenHeight - 12);
}

TEST_F(DisplayTest, RealCoordinatesRoundHalfToEven) {
    // 60.5 goes down to 60 and 61.5 up to 62, each to the even neighbour. The last value is the
    // largest double below one half; adding 0.5 to it gives exactly 1.0, so rounding by adding a
    // half and cutting off would pick row 1.
    const struct {
        double in;
        int out;
    } cases[] = {{60.5, 60},   {61.5, 62}, {60.05, 60},
                 {160.0, 160}, {2.49, 2},  {2.51, 3},
                 {-0.5, 0},    {1.5, 2},   {0.49999999999999994, 0}};
    for (const auto& c : cases) {
        // Several inputs share a row, so a pixel left from an earlier case could hide a miss.
        fill(0);
        setPixel(10, c.in, 1);
        EXPECT_EQ(px(10, c.out), 1) << c.in;
    }
}

TEST_F(DisplayTest, CaptureAndPutAreOpaqueAndRoundTrip) {
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            machine().pixel(x, y) = static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
    const auto before = machine().pixels;

    std::vector<std::int16_t> buffer(3001, 0x5555);
    // Both corners belong to the image, so it is 49 by 49. A row takes 7 bytes in each of 4
    // planes, 28 in all; 49 rows make 1372 bytes or 686 words, and the two size words bring that
    // to 688.
    getImage(100, 50, 148, 98, buffer);
    EXPECT_EQ(buffer[0], 49);
    EXPECT_EQ(buffer[1], 49);
    EXPECT_EQ(imageWords(49, 49), 688u);
    EXPECT_EQ(buffer[688], 0x5555) << "nothing written past the image";

    // Put back one row lower, the image overlaps its source. Neighbouring rows differ by 3 in the
    // pattern, so a row in the wrong place is seen.
    putImage(100, 51, buffer);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool moved = x >= 100 && x <= 148 && y >= 51 && y <= 99;
            const std::uint8_t expected =
                moved ? before[(y - 1) * kScreenWidth + x] : before[y * kScreenWidth + x];
            ASSERT_EQ(px(x, y), expected) << x << "," << y;
        }
    }
}

// Images of every width from 1 to 24, captured and put at places that cut them at each edge,
// must agree pixel for pixel with the word layout.
TEST_F(DisplayTest, CaptureAndPutFollowTheLayoutAtEveryWidthAndEdge) {
    std::uint32_t seed = 12345;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // The seed is fixed, so each run sees the same picture. The colour comes from the
            // higher bits because the low bits of such a generator repeat after a few steps.
            seed = seed * 1103515245u + 12345u;
            machine().pixel(x, y) = static_cast<std::uint8_t>((seed >> 16) % 16);
        }
    const auto screen = machine().pixels;
    const auto at = [&](long x, long y) { return screen[y * kScreenWidth + x]; };
    for (int width = 1; width <= 24; ++width) {
        for (auto [x, y] : {std::pair{3, 5}, {0, 0}, {320 - width, 190}, {150, 200 - 7}}) {
            std::vector<std::int16_t> image(imageWords(width, 7), 0);
            // The put of the round before changed the screen, so the picture is restored before
            // each capture.
            machine().pixels = screen;
            getImage(x, y, x + width - 1, y + 6, image);
            for (int row = 0; row < 7 && y + row < kScreenHeight; ++row)
                for (int col = 0; col < width; ++col)
                    ASSERT_EQ(imagePixel(image, col, row), at(x + col, y + row))
                        << width << " at " << x << "," << y;
            // Put it back shifted left by 5 and up by 2: what falls off the screen is skipped.
            putImage(x - 5, y - 2, image);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < width; ++col) {
                    const int sx = x - 5 + col, sy = y - 2 + row;
                    if (sx < 0 || sy < 0 || sy >= kScreenHeight || y + row >= kScreenHeight)
                        continue;
                    ASSERT_EQ(px(sx, sy), imagePixel(image, col, row)) << width << "," << col;
                }
            // Column x - 6 is next to the image. When that is off the screen, column 319 is
            // checked, where a row cut at the left would land if it ran over into the end of the
            // row above.
            ASSERT_EQ(px(x - 6 < 0 ? 319 : x - 6, y), at(x - 6 < 0 ? 319 : x - 6, y))
                << "nothing left of the image";
        }
    }
}

TEST_F(DisplayTest, PutImageReplacesEveryPixelIncludingColourZero) {
    fill(15);
    // 3 x 2. Row 0: plane 0 = 101, planes 1 and 2 = 000, plane 3 = 001, so colours 1, 0, 9;
    // row 1 all colour 0. A row's plane bytes run 0, 1, 2, 3, two to a little-endian word.
    const std::int16_t img[] = {3, 2, 0x00A0, 0x2000, 0, 0};
    // The low byte of 0x00A0 is plane 0 with bits 101, and the high byte of 0x2000 is plane 3 with
    // bits 001. The third pixel has both bits, 1 + 8 = 9.
    putImage(10, 10, img);
    EXPECT_EQ(px(10, 10), 1);
    EXPECT_EQ(px(11, 10), 0);
    EXPECT_EQ(px(12, 10), 9);
    for (int x = 10; x <= 12; ++x) EXPECT_EQ(px(x, 11), 0);
    // A plane byte has room for 8 pixels, but only the 3 of the stated width may be drawn.
    EXPECT_EQ(px(13, 10), 15);
    EXPECT_EQ(px(10, 12), 15);
}

TEST_F(DisplayTest, ImagesClipToScreenAndToTheirWords) {
    std::vector<std::int16_t> big(imageWords(16, 16));
    big[0] = 16;
    big[1] = 16;
    for (std::size_t i = 2; i < big.size(); ++i) big[i] = -1;  // colour 15 everywhere
    // Only columns 312 to 319 and rows 195 to 199 are on the screen.
    putImage(312, 195, big);
    EXPECT_EQ(countColour(15), 8 * 5);

    fill(0);
    const std::int16_t truncated[] = {16, 16, -1, -1, -1, -1, -1};  // claims 16 rows, holds 1
    // A row of 16 pixels takes 8 bytes, or 4 words. The fifth data word begins a second row that
    // is not complete, and no part of that row is drawn.
    putImage(0, 0, truncated);
    EXPECT_EQ(countColour(15), 16);

    std::vector<std::int16_t> small(10, 0);
    getImage(0, 0, 48, 48, small);  // a buffer too small for the rectangle
    EXPECT_EQ(small[0], 49);
}

// putImage decodes a row at a time; every run of a row must read as its pixels one by one.
TEST(ImageLayoutTest, ARowReadsAsItsPixels) {
    const int width = 21, height = 3;
    std::vector<std::int16_t> image(imageWords(width, height));
    image[0] = width;
    image[1] = height;
    for (std::size_t i = 2; i < image.size(); ++i) image[i] = static_cast<std::int16_t>(i * 40503u);
    // The ranges cover a whole row, runs that cross a byte boundary, the last pixel of a byte, one
    // whole byte, the partly used last byte and an empty run.
    for (const auto& [from, to] : {std::pair{0, 21}, {3, 9}, {7, 8}, {8, 16}, {15, 21}, {5, 5}}) {
        for (int y = 0; y < height; ++y) {
            // 99 cannot be a 4-bit colour, so it marks the entries that imageRow left alone.
            // Pixels are stored at their own x and not from the start of the buffer.
            std::vector<std::uint8_t> row(width, 99);
            imageRow(image, y, from, to, row.data());
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(row[x], x >= from && x < to ? imagePixel(image, x, y) : 99)
                    << x << "," << y << " of " << from << ".." << to;
        }
    }
}

// A present looks only at the rows drawn to since the last one, so each operation must mark
// every row it drew on, clipped to the screen.
TEST_F(DisplayTest, OperationsMarkTheRowsTheyDrawOn) {
    setScreenMode();
    const std::vector<std::int16_t> image = [] {
        std::vector<std::int16_t> words(imageWords(8, 10), -1);
        words[0] = 8;
        words[1] = 10;
        return words;
    }();
    // bottom is one past the last row, so a pixel in row 37 gives 37 to 38. The image has ten rows
    // from -4 to 5, which clip to 0 to 6. Equal bounds stand for no change at all.
    const struct {
        const char* what;
        void (*draw)(const std::vector<std::int16_t>&);
        int top, bottom;
    } cases[] = {
        {"pixel", [](const auto&) { setPixel(5, 37, 3); }, 37, 38},
        {"pixel off screen", [](const auto&) { setPixel(-1, 37, 3); }, 0, 0},
        {"text",
         [](const auto&) {
             setTextCursor(3, 1);
             printText("AB", false);
         },
         16, 24},
        {"line upwards", [](const auto&) { drawLine(0, 120, 50, 110, 4); }, 110, 121},
        {"line leaving the screen", [](const auto&) { drawLine(10, 190, 10, 400, 4); }, 190, 200},
        {"image", [](const auto& img) { putImage(3, -4, img); }, 0, 6},
        {"clear", [](const auto&) { clearScreen(); }, 0, kScreenHeight},
    };
    for (const auto& c : cases) {
        // Forgets the rows marked so far; without it the range would also include what earlier
        // cases drew.
        machine().presented();
        c.draw(image);
        if (c.top == c.bottom) {
            EXPECT_FALSE(machine().screenChanged()) << c.what;
            continue;
        }
        EXPECT_EQ(machine().dirtyTop, c.top) << c.what;
        EXPECT_EQ(machine().dirtyBottom, c.bottom) << c.what;
    }
}

}  // namespace
}  // namespace kv
