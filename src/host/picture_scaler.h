#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/machine.h"

namespace kv {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// Scales the framebuffer into a window-sized picture of 32-bit 0xAARRGGBB pixels: by the
// largest whole factor with nearest-neighbour, then to its place in the window with linear
// filtering, which blends no more than the seams between enlarged pixels, so the picture
// stays sharp at any size. It keeps the framebuffer it last showed and scales again only what
// differs from it, so a present costs in proportion to what changed.
class PictureScaler {
  public:
    // What a window pixel holds: the colour, with the seams blended; or, for a picture of
    // indexed colours, the colour number (0 to 15) of the nearer of the two pixels a seam
    // lies between.
    enum class Pixels { Blended, ColourNumbers };
    explicit PictureScaler(Pixels pixels = Pixels::Blended) : pixels_(pixels) {}

    // A window of windowW x windowH pixels; the picture shown 320 wide and pictureHeight high
    // (240 keeps 4:3), as large as fits, centred on black. The next update writes it all.
    void layout(int windowW, int windowH, int pictureHeight);
    int windowWidth() const { return windowW_; }
    int windowHeight() const { return windowH_; }
    const PixelRect& placement() const { return place_; }

    // How many window pixels the next update writes, looking only at rows [top, bottom) of
    // `pixels`: what a present of them costs goes with it.
    std::int64_t changedArea(std::span<const std::uint8_t> pixels, int top, int bottom);
    // Writes into `out` (the window's pixels, `pitch` bytes a row) what differs from the
    // framebuffer last shown, looking only at rows [top, bottom) of `pixels`, and returns the
    // window rectangles written: none when nothing changed.
    std::vector<PixelRect> update(std::span<const std::uint8_t> pixels, int top, int bottom,
                                  std::uint32_t* out, int pitch);

  private:
    // An output pixel from two source pixels: (a * (256 - weight) + b * weight) / 256.
    struct Tap {
        std::uint16_t a = 0, b = 0;
        std::uint16_t weight = 0;
        bool operator==(const Tap&) const = default;
    };
    // One axis: the taps of every output index; same[o] is one past the last output from o on
    // with o's tap (an enlarged pixel is one colour, worked out once); first[s] is the first
    // output that reads a source at s or after, end[s] one past the last that reads one at s or
    // before.
    struct Axis {
        std::vector<Tap> taps;
        std::vector<int> same;
        std::vector<int> first, end;
    };
    static Axis makeAxis(int sourceSize, int destSize, bool blend);
    // Writes the window pixels in `window`, a windowRectOf: those that read the source pixels
    // it was worked out from.
    void scale(std::span<const std::uint8_t> pixels, const PixelRect& window, std::uint32_t* out,
               int pitch);
    // Where the window pixels that read `source` lie; empty when none do.
    PixelRect windowRectOf(const PixelRect& source) const;
    template <class OnRect>
    void forEachChange(std::span<const std::uint8_t> pixels, int top, int bottom, bool keep,
                       OnRect onRect);
    template <class OnRect>
    void forEachRectOfRun(int top, int rows, OnRect& onRect) const;
    void scaleRow(std::span<const std::uint8_t> pixels, int row, int from, int to,
                  std::uint32_t* line) const;

    Pixels pixels_;
    int windowW_ = 0, windowH_ = 0;
    PixelRect place_;
    Axis x_, y_;
    bool wholeWindow_ = true;
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> shown_{};
    std::vector<std::uint32_t> lineA_, lineB_;
    // The changed columns of the run of rows under way, by tiles of kTile columns: a tile's
    // first and last changed column, or lo > hi when none changed.
    static constexpr int kTile = 8;
    static constexpr int kTiles = kScreenWidth / kTile;
    std::array<int, kTiles> lo_{}, hi_{};
};

}  // namespace kv
