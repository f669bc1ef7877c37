#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "host/picture_scaler.h"
#include "machine/machine.h"

namespace kv {

// The framebuffer as the page's canvas takes it: 320 x 200 pixels of the bytes R, G, B, A. The
// canvas is the game's own size and the page's compositor enlarges it, so a present hands over
// only the game's pixels that changed.
class CanvasImage {
  public:
    // At most this many parts a present.
    static constexpr int kMaxParts = 4;
    // Rows between two changes farther apart than this make two parts.
    static constexpr int kPartGapRows = 8;

    // Converts what differs from the picture last converted, looking only at rows [top, bottom)
    // of `pixels` (all of them after invalidate()), and returns the smallest rectangle that
    // holds every pixel that changed: w == 0 when none did.
    PixelRect update(std::span<const std::uint8_t> pixels, int top, int bottom);
    // What the last update changed, as rectangles that hold every pixel that changed and
    // leave out the unchanged rows between changes far apart (the title's aliens and its
    // blinking line, say): one put each costs less than one of the rectangle around them all.
    std::span<const PixelRect> parts() const { return {parts_.data(), partCount_}; }
    // The next update converts the whole picture and returns all of it.
    void invalidate() { whole_ = true; }
    const std::uint8_t* bytes() const { return rgba_.data(); }

  private:
    static constexpr std::size_t kPixels = std::size_t{kScreenWidth} * kScreenHeight;
    // A row's changes span [left, right) of it; a part grows by it, or a new one begins.
    void addRow(int y, int left, int right);

    std::array<std::uint8_t, kPixels> shown_{};
    std::array<std::uint8_t, kPixels * 4> rgba_{};
    bool whole_ = true;
    std::array<PixelRect, kMaxParts> parts_{};
    std::size_t partCount_ = 0;
};

}  // namespace kv
