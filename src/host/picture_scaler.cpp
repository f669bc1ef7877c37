/*
 * Scales a framebuffer of colour numbers into a window and redraws only what changed. layout
 * places the picture and builds one sampling table per axis; it has to run before anything is
 * scaled and again when the window's size changes. update compares the new framebuffer with
 * shown_, gathers the differences into source rectangles, maps them to window rectangles and
 * scales those. changedArea makes the same search without recording it, so a later update still
 * finds the changes. After a layout the next update repaints the whole window.
 */
#include "host/picture_scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "machine/palette.h"

namespace kv {

namespace {

// Both kinds keep only the low four bits, so the palette index stays within 0 to 15. Palette
// colours get a full top byte; colour numbers do not.
std::uint32_t colourOf(std::uint8_t pixel, PictureScaler::Pixels kind) {
    if (kind == PictureScaler::Pixels::ColourNumbers) return pixel & 15u;
    return 0xFF000000u | kPalette[pixel & 15];
}

// Red and blue share one multiplication: the empty byte above each takes its product, so weights
// up to 256 cannot spill into a neighbour. At weight 64, channels 0 and 255 give 255 * 64 >> 8 =
// 63.
std::uint32_t blend(std::uint32_t p, std::uint32_t q, unsigned weight) {
    const unsigned keep = 256 - weight;
    const std::uint32_t rb = (((p & 0xFF00FFu) * keep + (q & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((p & 0x00FF00u) * keep + (q & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

// The first and the last of the eight pixels that differ where two words of eight pixels do
// (diff, their exclusive or, not 0).
int firstDiffering(std::uint64_t diff) {
    // On a little-endian host the first pixel in memory is the lowest byte, so the zero bits below
    // the difference count equal pixels. If only byte 2 differs there are 16 to 23 of them, and
    // the result is 2.
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(diff) / 8;
    return std::countl_zero(diff) / 8;
}
int lastDiffering(std::uint64_t diff) {
    if constexpr (std::endian::native == std::endian::little) return 7 - std::countl_zero(diff) / 8;
    return 7 - std::countr_zero(diff) / 8;
}

// Two column ranges of changed pixels closer than this are sent as one rectangle: each one
// is a request of its own to the window system.
constexpr int kMergeGapTiles = 1;

// The pitch is in bytes, not pixels, hence the step through a byte pointer.
std::uint32_t* rowOf(std::uint32_t* out, int pitch, int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(out) +
                                            static_cast<std::ptrdiff_t>(y) * pitch);
}

}  // namespace

// Samples as if the source were first enlarged by a whole factor and then filtered to the final
// size, so blending touches only the borders between source pixels. From 4 sources to 10 outputs
// the factor is 2 and the enlarged size 8: outputs 0 and 1 read source 0 alone, while output 2
// falls at 1.5 and mixes sources 0 and 1 half and half.
PictureScaler::Axis PictureScaler::makeAxis(int sourceSize, int destSize, bool blend) {
    Axis axis;
    axis.taps.resize(static_cast<std::size_t>(std::max(destSize, 0)));
    axis.first.assign(static_cast<std::size_t>(sourceSize), destSize);
    axis.end.assign(static_cast<std::size_t>(sourceSize), 0);
    // When shrinking, the division gives 0; the factor stays 1 and the source is sampled directly.
    const int factor = std::max(1, destSize / sourceSize);
    const int enlarged = factor * sourceSize;
    for (int o = 0; o < destSize; ++o) {
        // The centre of output pixel o in the enlarged picture's coordinates.
        double p = (o + 0.5) * enlarged / destSize - 0.5;
        // The outermost centres can fall outside the enlarged picture, as output 0 does at -0.1 in
        // the 4 to 10 case.
        p = std::clamp(p, 0.0, static_cast<double>(enlarged - 1));
        const int i = static_cast<int>(p);
        int weight = static_cast<int>(std::lround((p - i) * 256));
        // Weights of 0 and 256 both end up as single-source taps below, so blend is never called
        // on colour numbers, which cannot be mixed.
        if (!blend) weight = weight < 128 ? 0 : 256;
        Tap tap;
        tap.a = static_cast<std::uint16_t>(i / factor);
        tap.b = static_cast<std::uint16_t>(std::min(i + 1, enlarged - 1) / factor);
        // A tap that yields one source's colour is brought to one form, a == b with weight 0.
        // Equal taps then compare equal, which the run table needs, and the scaling loops can skip
        // blending by testing the weight alone.
        tap.weight = tap.a == tap.b ? 0 : static_cast<std::uint16_t>(weight);
        if (tap.weight == 0) tap.b = tap.a;
        if (tap.weight == 256) {
            tap.a = tap.b;
            tap.weight = 0;
        }
        axis.taps[static_cast<std::size_t>(o)] = tap;
    }
    // same[o] is the first output after o whose tap differs. Filled from the end, it gives the
    // rest of a run from any starting point, even the middle.
    axis.same.assign(axis.taps.size(), destSize);
    for (int o = destSize - 2; o >= 0; --o) {
        const auto i = static_cast<std::size_t>(o);
        axis.same[i] = axis.taps[i] == axis.taps[i + 1] ? axis.same[i + 1] : o + 1;
    }
    // The taps rise with o, so the outputs that read any of the sources [s0, s1) lie within
    // [first[s0], end[s1 - 1]), even when shrinking skips a source.
    int o = 0;
    // Continuing the 4 to 10 case, source 1 gets the outputs [2, 6). Output 2 also belongs to
    // source 0, because a blended output must be redrawn when either of its sources changes.
    for (int s = 0; s < sourceSize; ++s) {
        while (o < destSize && axis.taps[static_cast<std::size_t>(o)].b < s) ++o;
        axis.first[s] = o;
    }
    o = destSize - 1;
    for (int s = sourceSize - 1; s >= 0; --s) {
        while (o >= 0 && axis.taps[static_cast<std::size_t>(o)].a > s) --o;
        axis.end[s] = o + 1;
    }
    return axis;
}

void PictureScaler::layout(int windowW, int windowH, int pictureHeight) {
    windowW_ = std::max(windowW, 0);
    windowH_ = std::max(windowH, 0);
    long long w = windowW_, h = windowH_;
    // Cross-multiplying compares the two shapes without division, and long long gives the products
    // room. A window too wide for the picture gets bars at the sides, one too tall gets them above
    // and below.
    if (w * pictureHeight > h * kScreenWidth) {
        w = h * kScreenWidth / pictureHeight;
    } else {
        h = w * pictureHeight / kScreenWidth;
    }
    place_ = {static_cast<int>((windowW_ - w) / 2), static_cast<int>((windowH_ - h) / 2),
              static_cast<int>(w), static_cast<int>(h)};
    const bool blend = pixels_ == Pixels::Blended;
    x_ = makeAxis(kScreenWidth, place_.w, blend);
    y_ = makeAxis(kScreenHeight, place_.h, blend);
    lineA_.assign(static_cast<std::size_t>(place_.w), 0);
    lineB_.assign(static_cast<std::size_t>(place_.w), 0);
    // The new placement leaves the earlier output useless, so comparing with shown_ would not be
    // enough.
    wholeWindow_ = true;
}

// Fills only [from, to) of the line; the rest keeps stale values that callers must not read.
void PictureScaler::scaleRow(std::span<const std::uint8_t> pixels, int row, int from, int to,
                             std::uint32_t* line) const {
    const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(row) * kScreenWidth;
    for (int o = from; o < to;) {
        const Tap t = x_.taps[static_cast<std::size_t>(o)];
        const int until = std::min(to, x_.same[static_cast<std::size_t>(o)]);
        const std::uint32_t a = colourOf(source[t.a], pixels_);
        std::fill(line + o, line + until,
                  t.weight == 0 ? a : blend(a, colourOf(source[t.b], pixels_), t.weight));
        o = until;
    }
}

// The rectangle must lie inside the placed picture, as those from windowRectOf do, since its
// coordinates index the taps unchecked.
void PictureScaler::scale(std::span<const std::uint8_t> pixels, const PixelRect& window,
                          std::uint32_t* out, int pitch) {
    if (window.w <= 0 || window.h <= 0) return;
    // From here on, in the picture's own coordinates.
    const int x0 = window.x - place_.x, x1 = x0 + window.w;
    const int y0 = window.y - place_.y, y1 = y0 + window.h;
    int rowA = -1, rowB = -1;  // the source rows lineA_ and lineB_ hold
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
    for (int o = y0; o < y1; ++o) {
        std::uint32_t* dest = rowOf(out, pitch, place_.y + o) + place_.x;
        const Tap t = y_.taps[static_cast<std::size_t>(o)];
        // The row above can be copied only if this call wrote it, over the same columns; hence o >
        // y0.
        if (o > y0 && t == y_.taps[static_cast<std::size_t>(o - 1)]) {
            std::memcpy(dest + x0, rowOf(out, pitch, place_.y + o - 1) + place_.x + x0, bytes);
            continue;
        }
        if (rowA != t.a) {
            // Going down, the lower source row often becomes the upper one: after tap (0, 1), tap
            // (1, 2) swaps the lines and scales only row 2.
            if (rowB == t.a) {
                std::swap(lineA_, lineB_);
                std::swap(rowA, rowB);
            } else {
                scaleRow(pixels, t.a, x0, x1, lineA_.data());
                rowA = t.a;
            }
        }
        if (t.weight == 0) {
            std::memcpy(dest + x0, lineA_.data() + x0, bytes);
            continue;
        }
        if (rowB != t.b) {
            scaleRow(pixels, t.b, x0, x1, lineB_.data());
            rowB = t.b;
        }
        // Both lines hold one colour along each enlarged pixel, and so does their blend.
        for (int x = x0; x < x1;) {
            const int until = std::min(x1, x_.same[static_cast<std::size_t>(x)]);
            std::fill(dest + x, dest + until, blend(lineA_[x], lineB_[x], t.weight));
            x = until;
        }
    }
}

// Finds the runs of changed rows, each with the columns that changed in any of its rows, and
// hands each source rectangle to send to `onRect`; with `keep`, what it looked at becomes the
// framebuffer last shown.
template <class OnRect>
void PictureScaler::forEachChange(std::span<const std::uint8_t> pixels, int top, int bottom,
                                  bool keep, OnRect onRect) {
    top = std::max(top, 0);
    bottom = std::min(bottom, kScreenHeight);
    int runTop = -1;
    lo_.fill(kScreenWidth);
    hi_.fill(-1);
    // One pass beyond the last row, always unchanged, closes a run that reaches the bottom.
    for (int y = top; y <= bottom; ++y) {
        bool changed = false;
        if (y < bottom) {
            const std::uint8_t* now = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
            std::uint8_t* was = shown_.data() + static_cast<std::size_t>(y) * kScreenWidth;
            if (std::memcmp(now, was, kScreenWidth) != 0) {
                changed = true;
                for (int tile = 0; tile < kTiles; ++tile) {
                    std::uint64_t a = 0, b = 0;
                    std::memcpy(&a, now + tile * kTile, kTile);
                    std::memcpy(&b, was + tile * kTile, kTile);
                    if (a == b) continue;
                    const auto t = static_cast<std::size_t>(tile);
                    // The bounds widen over all rows of the run, so its rectangles cover every
                    // changed pixel but may include unchanged ones.
                    lo_[t] = std::min(lo_[t], tile * kTile + firstDiffering(a ^ b));
                    hi_[t] = std::max(hi_[t], tile * kTile + lastDiffering(a ^ b));
                }
                // Copied only after the comparison, which needs the old row.
                if (keep) std::memcpy(was, now, kScreenWidth);
            }
        }
        if (changed) {
            if (runTop < 0) runTop = y;
        } else if (runTop >= 0) {
            forEachRectOfRun(runTop, y - runTop, onRect);
            runTop = -1;
            lo_.fill(kScreenWidth);
            hi_.fill(-1);
        }
    }
}

// The rectangles of one run of changed rows: one for each stretch of changed columns.
template <class OnRect>
void PictureScaler::forEachRectOfRun(int top, int rows, OnRect& onRect) const {
    int tile = 0;
    while (tile < kTiles) {
        if (hi_[static_cast<std::size_t>(tile)] < 0) {
            ++tile;
            continue;
        }
        const int left = lo_[static_cast<std::size_t>(tile)];
        int last = tile;
        // The limit moves along with last, so stretches can chain. With a gap of 1, changed tiles
        // 2 and 4 merge across tile 3, while 2 and 5 stay apart.
        for (int next = tile + 1; next < kTiles && next <= last + 1 + kMergeGapTiles; ++next)
            if (hi_[static_cast<std::size_t>(next)] >= 0) last = next;
        const int right = hi_[static_cast<std::size_t>(last)] + 1;
        onRect(PixelRect{left, top, right - left, rows});
        tile = last + 1;
    }
}

// Needs a source at least one pixel wide and high, because it looks up the last column and row.
// The result is empty when shrinking leaves the source no output.
PixelRect PictureScaler::windowRectOf(const PixelRect& source) const {
    if (place_.w <= 0 || place_.h <= 0) return {};
    const int x0 = x_.first[source.x], x1 = x_.end[source.x + source.w - 1];
    const int y0 = y_.first[source.y], y1 = y_.end[source.y + source.h - 1];
    if (x0 >= x1 || y0 >= y1) return {};
    return {place_.x + x0, place_.y + y0, x1 - x0, y1 - y0};
}

std::int64_t PictureScaler::changedArea(std::span<const std::uint8_t> pixels, int top, int bottom) {
    if (wholeWindow_) return static_cast<std::int64_t>(windowW_) * windowH_;
    std::int64_t area = 0;
    forEachChange(pixels, top, bottom, false, [&](const PixelRect& source) {
        const PixelRect r = windowRectOf(source);
        area += static_cast<std::int64_t>(r.w) * r.h;
    });
    return area;
}

std::vector<PixelRect> PictureScaler::update(std::span<const std::uint8_t> pixels, int top,
                                             int bottom, std::uint32_t* out, int pitch) {
    std::vector<PixelRect> written;
    // Here top and bottom are ignored: bars and picture are painted afresh and the entire
    // framebuffer is remembered, so pixels must hold a full one.
    if (wholeWindow_) {
        wholeWindow_ = false;
        const std::uint32_t black = colourOf(0, pixels_);
        for (int y = 0; y < windowH_; ++y) std::fill_n(rowOf(out, pitch, y), windowW_, black);
        std::copy(pixels.begin(), pixels.end(), shown_.begin());
        scale(pixels, windowRectOf({0, 0, kScreenWidth, kScreenHeight}), out, pitch);
        written.push_back({0, 0, windowW_, windowH_});
        return written;
    }
    // Only changed rectangles are written, so out must still hold what earlier updates put there.
    forEachChange(pixels, top, bottom, true, [&](const PixelRect& source) {
        const PixelRect r = windowRectOf(source);
        if (r.w <= 0) return;
        scale(pixels, r, out, pitch);
        written.push_back(r);
    });
    return written;
}

}  // namespace kv
