#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

// The 320 x 200, 16-colour screen with its 40 x 25 text grid. Coordinates may be reals; they
// are rounded to the nearest integer, halves to even.
void setScreenMode();
void clearScreen();
void setColor(double colour);
void setTextCursor(int row, int column);
void printText(std::string_view text, bool endLine);
void printNumber(double value, bool endLine);
// colour -1 draws in the current colour.
void drawLine(double x1, double y1, double x2, double y2, int colour);
void setPixel(double x, double y, int colour);
void putImage(double x, double y, std::span<const std::int16_t> image);
void getImage(double x1, double y1, double x2, double y2, std::span<std::int16_t> buffer);

// Draws lines, images and captures the plain way, pixel by pixel as the image form reads,
// without the decoded images the fast way keeps: a run is the same either way, and the tests
// hold that it is.
void setPlainDrawing(bool plain);

// setTextCursor(row, column), then printText(text) with a line end: the way every screen
// prints its texts. Two steps of the caller's, with the dispatch point between them; the one
// before the first is the caller's too.
void printAt(int row, int column, std::string_view text);

// The text of printNumber: a blank (a minus sign when negative), the digits, a blank.
std::string numberText(double value);

}  // namespace kv
