/*
 * Keeps the palette indices last converted beside their RGBA bytes and rewrites only pixels whose
 * index differs. update() narrows each row to its changed span and passes that to addRow(), which
 * gathers the spans into rectangles. These last until the next update() starts them over.
 */
#include "host/web/canvas_image.h"

#include <algorithm>
#include <cstring>

#include "machine/palette.h"

namespace kv {

namespace {

struct Rgba {
    std::array<std::uint8_t, 4> bytes;
};

constexpr Rgba rgbaOf(std::uint32_t rgb) {
    return {{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
             static_cast<std::uint8_t>(rgb), 0xFF}};
}

}  // namespace

PixelRect CanvasImage::update(std::span<const std::uint8_t> pixels, int top, int bottom) {
    static const std::array<Rgba, 16> colours = [] {
        std::array<Rgba, 16> c{};
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = rgbaOf(kPalette[i]);
        return c;
    }();
    if (whole_) {
        top = 0;
        bottom = kScreenHeight;
    }
    top = std::clamp(top, 0, kScreenHeight);
    // With top as the lower bound, a reversed range becomes empty instead of negative.
    bottom = std::clamp(bottom, top, kScreenHeight);
    partCount_ = 0;
    // Eight pixels at a time: most of a present's rows are mostly as they were.
    constexpr int kWord = 8;
    static_assert(kScreenWidth % kWord == 0);
    for (int y = top; y < bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
        int rowLeft = kScreenWidth, rowRight = 0;
        for (int x0 = 0; x0 < kScreenWidth; x0 += kWord) {
            std::uint64_t now = 0, before = 0;
            std::memcpy(&now, &pixels[row + x0], kWord);
            std::memcpy(&before, &shown_[row + x0], kWord);
            // The whole_ test matters at first: shown_ starts as zeros, so pixels of index 0 would
            // match and keep an alpha of 0.
            if (!whole_ && now == before) continue;
            for (int x = x0; x < x0 + kWord; ++x) {
                const std::uint8_t p = pixels[row + x];
                if (!whole_ && p == shown_[row + x]) continue;
                shown_[row + x] = p;
                std::memcpy(&rgba_[(row + x) * 4], colours[p & 15].bytes.data(), 4);
                rowLeft = std::min(rowLeft, x);
                // x only rises, so the last change sets the exclusive right edge.
                rowRight = x + 1;
            }
        }
        if (rowRight > 0) addRow(y, rowLeft, rowRight);
    }
    whole_ = false;
    if (partCount_ == 0) return {};
    PixelRect all = parts_[0];
    // Parts run downwards, so the first fixes the top and the latest the bottom.
    for (std::size_t i = 1; i < partCount_; ++i) {
        const PixelRect& p = parts_[i];
        const int right = std::max(all.x + all.w, p.x + p.w);
        all.x = std::min(all.x, p.x);
        all.w = right - all.x;
        all.h = p.y + p.h - all.y;
    }
    return all;
}

void CanvasImage::addRow(int y, int left, int right) {
    if (partCount_ > 0) {
        PixelRect& last = parts_[partCount_ - 1];
        // If the last part ends with row 10, a change in row 18 (7 rows between) joins it and one
        // in row 19 (8 between) starts another. Once all parts are used, the last one stretches
        // over whatever follows.
        if (y - (last.y + last.h) < kPartGapRows || partCount_ == kMaxParts) {
            const int end = std::max(last.x + last.w, right);
            last.x = std::min(last.x, left);
            last.w = end - last.x;
            last.h = y + 1 - last.y;
            return;
        }
    }
    parts_[partCount_++] = {left, y, right - left, 1};
}

}  // namespace kv
