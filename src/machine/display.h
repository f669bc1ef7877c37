#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Words for getImage to capture into and putImage to draw from, in the image form, as the
// melt uses them: a capture keeps its pixels as they are, and turns them into the image form
// only when its words are read (or a capture that writes fewer of them comes next), so a put
// straight after it copies pixels. Captures and puts through it are those of its words in
// every pixel, word and cost. A span of its words holds until the next capture into it.
class CaptureBuffer {
  public:
    explicit CaptureBuffer(std::size_t words) : words_(words, 0) {}
    std::span<const std::int16_t> words() const {
        writeOut();
        return words_;
    }
    std::span<std::int16_t> words() {
        writeOut();
        return words_;
    }

  private:
    friend void getImage(double, double, double, double, CaptureBuffer&);
    friend void putImage(double, double, const CaptureBuffer&);
    void writeOut() const {
        if (pending_) writePending();
    }
    void writePending() const;

    mutable std::vector<std::int16_t> words_;
    // The capture not yet in the words: its rows of pixels, each `stride` * 8 long, colour 0
    // past its width, and the bytes of the words it writes after the header.
    mutable bool pending_ = false;
    int rows_ = 0;
    int stride_ = 0;
    std::vector<std::uint8_t> pixels_;
};
void getImage(double x1, double y1, double x2, double y2, CaptureBuffer& buffer);
void putImage(double x, double y, const CaptureBuffer& image);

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
