/*
 * Pins the exact text and image forms in which a run's results leave the program: the game state
 * as JSON, the screen read back as characters and colours, the screen as a PNG, and tones as log
 * lines. The screen tests go round in a circle: text is printed into the machine's pixels,
 * recognised again from those pixels alone, then written as JSON. The PNG is decoded with libpng
 * and compared with the palette. Expected strings are literal, so a change in spacing, field order
 * or number format fails here.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run_logs.h"
#include "app/screen_text.h"
#include "app/screenshot.h"
#include "app/state_json.h"
#include "data_dir_fixture.h"
#include "machine/display.h"
#include "machine/palette.h"
#include "machine_fixture.h"

namespace kv {
namespace {

TEST(DumpTest, StateIsOneObjectWithEveryFieldAsJsonNumbers) {
    GameState g{};
    g.score = 2700;
    g.shipX = -50;
    g.titleDelay = 500000;
    g.level = 0.5f;
    // 2^24 has eight digits, so a default six-digit float format would give 1.67772e+07.
    g.fuel = 16777216;
    g.alienX[1][1] = 30;
    g.alienX[3][9] = 270;
    g.shotY[100] = 7;
    const std::string json = stateJson(g);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // this way.
    EXPECT_EQ(json.rfind("{\"titleX\":0,\"titleDx\":0,\"titleDelay\":500000,", 0), 0u) << json;
    EXPECT_NE(json.find("\"score\":2700,"), std::string::npos);
    EXPECT_NE(json.find("\"shipX\":-50,"), std::string::npos);
    EXPECT_NE(json.find("\"level\":0.5,"), std::string::npos);
    EXPECT_NE(json.find("\"fuel\":16777216,"), std::string::npos) << "no exponent";
    EXPECT_NE(json.find("\"alienX\":[[0,0,0,0,0,0,0,0,0,0],[0,30,0,0,0,0,0,0,0,0],"
                        "[0,0,0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0,0,270]],"),
              std::string::npos);
    // The 7 sits in the last element, so it must be followed directly by the closing bracket and
    // the next field.
    EXPECT_NE(json.find(",7],\"emptyGunFrames\":0,"), std::string::npos) << "shotY to index 100";
    EXPECT_NE(json.find("\"bombY\":[0,0,0,0],"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 18), "\"gameOverColor\":0}");
    int fields = 0;
    forEachField(g, [&](const char* name, const float*, int, int) {
        ++fields;
        std::string key = "\"";  // appended: g++ 12 warns falsely on "..." + std::string
        key += name;
        // With both quotes and the colon in the key, a name that is merely part of a longer one
        // can't match.
        key += "\":";
        EXPECT_NE(json.find(key), std::string::npos) << name;
    });
    EXPECT_EQ(fields, 34);
}

// 1e20 and 1e-7 are the telling cases, as common shortest formats switch to an exponent there.
// Infinity has no JSON number, hence null.
TEST(DumpTest, NumbersNeverUseAnExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"}, {1e20, "100000000000000000000"}, {0.05, "0.05"}, {1e-7, "0.0000001"}, {-3, "-3"}};
    for (const auto& c : cases) {
        std::string out;
        appendJsonNumber(out, c.value);
        EXPECT_EQ(out, c.text);
    }
    std::string out;
    appendJsonNumber(out, 1.0f / 0.0f);
    EXPECT_EQ(out, "null");
}

using ScreenTextTest = MachineTest;

TEST_F(ScreenTextTest, ReadsPrintedTextWithItsColours) {
    setColor(3);
    setTextCursor(1, 1);
    printText("SCORE ", false);
    printNumber(0, false);
    setColor(14);
    // Five characters from column 35 fill the last row up to column 39, leaving column 40 blank;
    // this is why the colours end in 14,0.
    setTextCursor(25, 35);
    printText("\"a\\b~", false);
    const ScreenText screen = readScreenText(machine().pixels);
    // The number brings a blank on each side, so two blanks precede the 0; the tenth cell was
    // never printed.
    EXPECT_EQ(screen.textAt(1, 1, 10), "SCORE  0  ");
    EXPECT_EQ(screen.colorAt(1, 1), 3);
    EXPECT_EQ(screen.colorAt(1, 6), 0) << "a blank reads as colour 0";
    EXPECT_EQ(screen.textAt(25, 35, 6), "\"a\\b~ ");
    EXPECT_EQ(screen.colorAt(25, 39), 14);
    const std::string json = screenJson(screen);
    EXPECT_EQ(json.rfind("{\"text\": [\n\"SCORE  0 ", 0), 0u);
    EXPECT_NE(json.find("\\\"a\\\\b~ \"\n],\n\"color\": [\n[3,3,3,3,3,0,0,3,0,0,"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.substr(json.size() - 10), ",14,0]\n]}\n");
}

TEST_F(ScreenTextTest, CellsThatAreNoGlyphReadAsQuestionMarks) {
    setColor(2);
    setTextCursor(5, 5);
    printText("AB", false);
    // Cells are 8 pixels wide and high and count from 1, so row 5, column 5 covers 32 to 39 both
    // ways.
    setPixel(33, 33, 7);                                     // a second colour in the cell of A
    // Flipped between colour 2 and background, so the cell keeps a single colour and only its
    // shape is wrong.
    setPixel(43, 35, machine().pixel(43, 35) == 0 ? 2 : 0);  // B, one pixel changed
    drawLine(80, 80, 87, 80, 5);                             // a line is no glyph
    const ScreenText screen = readScreenText(machine().pixels);
    EXPECT_EQ(screen.textAt(5, 5, 2), "??");
    EXPECT_EQ(screen.colorAt(5, 5), -1);
    EXPECT_EQ(screen.colorAt(5, 6), -1);
    EXPECT_EQ(screen.textAt(11, 11, 1), "?");
    EXPECT_EQ(screen.textAt(6, 1, 40), std::string(40, ' '));
}

// Returns the pixels as packed RGB rows, or nothing if either libpng step fails. When the header
// can't be read, the output arguments stay as the caller set them.
std::vector<png_byte> readPng(const std::string& path, png_uint_32& width, png_uint_32& height,
                              int& colourType) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<png_byte> rgb;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    width = image.width;
    height = image.height;
    // Must be read before the format is overwritten with the one requested, or it would always say
    // colour.
    colourType = (image.format & PNG_FORMAT_FLAG_COLOR) ? 1 : 0;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    return rgb;
}

TEST(ScreenshotTest, WritesTheScreenInThePalette) {
    WorkingDirectory dir;
    Framebuffer pixels{};
    // A step of 321 is one row of 320 plus one pixel, so colour i lands at (i, i).
    for (int i = 0; i < 16; ++i)
        pixels[static_cast<std::size_t>(i) * 321] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(writeScreenshot("shot.png", pixels), "");
    png_uint_32 width = 0, height = 0;
    int colour = 0;
    const std::vector<png_byte> rgb = readPng("shot.png", width, height, colour);
    // Stops here on a failed read, whose empty vector must not be indexed below.
    ASSERT_EQ(rgb.size(), 320u * 200 * 3);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 200u);
    EXPECT_EQ(colour, 1);
    for (int i = 0; i < 16; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 321 * 3;
        const std::uint32_t got = rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2];
        EXPECT_EQ(got, kPalette[i]) << "colour " << i;
    }
}

TEST(ScreenshotTest, AFileThatCannotBeWrittenIsOneLine) {
    Framebuffer pixels{};
    // The first path fails on opening; /dev/full opens but refuses the data, so the error shows
    // only when bytes are written out.
    for (const char* path : {"/nonexistent-dir/shot.png", "/dev/full"}) {
        const std::string error = writeScreenshot(path, pixels);
        EXPECT_EQ(error.rfind(std::string("cannot write the screenshot ") + path + ": ", 0), 0u)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(RunLogTest, ToneLinesAreStartUnitsHzAndTicks) {
    // Starts are in nanoseconds, 4000 to a unit: 5002000 / 4000 = 1250.5.
    EXPECT_EQ(toneLine(Tone{4000 * 1250 + 2000, 2000, 0.05, 0}), "1250.5\t2000\t0.05\n");
    EXPECT_EQ(toneLine(Tone{0, 37, 2, 0}), "0\t37\t2\n");
}

}  // namespace
}  // namespace kv
