// Sprite sheet viewer: `spritesheet [--scale N] DATADIR OUT.png` draws every image of the eight
// sets, enlarged, one set per row in load order, each on a grey frame so that its blank
// (black) border shows. `spritesheet --icon SIZE DATADIR OUT.png` draws the ship alone, as
// large as whole pixels allow, centred on a transparent SIZE x SIZE square: the program's icon.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/font.h"
#include "sprite_art.h"

namespace {

namespace fs = std::filesystem;
using kv::art::ArtError;

// writePng hands whole rows of these to libpng as packed RGB bytes, so the struct must stay
// exactly three bytes in this order.
struct Rgb {
    std::uint8_t r, g, b;
};

// The 16 colours of the display.
constexpr std::array<Rgb, 16> kColours{{{0x00, 0x00, 0x00},
                                        {0x00, 0x00, 0xAA},
                                        {0x00, 0xAA, 0x00},
                                        {0x00, 0xAA, 0xAA},
                                        {0xAA, 0x00, 0x00},
                                        {0xAA, 0x00, 0xAA},
                                        {0xAA, 0x55, 0x00},
                                        {0xAA, 0xAA, 0xAA},
                                        {0x55, 0x55, 0x55},
                                        {0x55, 0x55, 0xFF},
                                        {0x55, 0xFF, 0x55},
                                        {0x55, 0xFF, 0xFF},
                                        {0xFF, 0x55, 0x55},
                                        {0xFF, 0x55, 0xFF},
                                        {0xFF, 0xFF, 0x55},
                                        {0xFF, 0xFF, 0xFF}}};
// This colour and the next two are absent from kColours, so background, frames and labels cannot
// be confused with sprite pixels.
constexpr Rgb kBackground{0x30, 0x30, 0x40};
constexpr Rgb kFrame{0x80, 0x80, 0x90};
constexpr Rgb kLabel{0xE0, 0xE0, 0xE0};

// File names without extension; the order sets the rows of the sheet and pairs each set with its
// label. Case matters on file systems that tell it apart.
constexpr std::array<const char*, 8> kStems{"EXPLODE", "VEXSHIP", "ALIEN1", "BLANK",
                                            "ALIEN2",  "ALIEN3",  "BULLET", "fuelbar1"};
constexpr int kLabelScale = 2;
// Nine character cells, 144 pixels. The longest stem has eight letters, which leaves one cell free
// before the images. Labels do not grow with --scale.
constexpr int kLabelWidth = 9 * 8 * kLabelScale;

// One decoded image; the colour index of (x, y) is at pixels[y * width + x].
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The drawing surface, filled with kBackground at first. Everything is drawn through fill, which
// does the clipping.
struct Canvas {
    int width;
    int height;
    std::vector<Rgb> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h, kBackground) {}
    // Clips the rectangle to the canvas, so callers may pass positions partly or wholly outside: x
    // = -3 with w = 5 paints only columns 0 and 1.
    void fill(int x, int y, int w, int h, Rgb c) {
        for (int j = std::max(0, y); j < std::min(height, y + h); ++j) {
            for (int i = std::max(0, x); i < std::min(width, x + w); ++i) {
                rgb[static_cast<std::size_t>(j) * width + i] = c;
            }
        }
    }
};

std::vector<Image> loadSet(const fs::path& dir, const std::string& stem) {
    const std::string setPath = (dir / (stem + ".SET")).string();
    const std::string grhPath = (dir / (stem + ".GRH")).string();
    const auto header = kv::art::memoryImageData(kv::art::readBinary(setPath), setPath);
    const auto data = kv::art::memoryImageData(kv::art::readBinary(grhPath), grhPath);
    // The image count sits in bytes 6 and 7, so eight bytes are the least that will do.
    if (header.size() < 8) throw ArtError(setPath + ": header too short");
    const int words = static_cast<std::int16_t>(header[0] | header[1] << 8);
    // Read as signed; a count of zero or less yields an empty set, which still gets its labelled
    // row on the sheet. The width and height in words 1 and 2 are not used, since each image
    // carries its own.
    const int count = static_cast<std::int16_t>(header[6] | header[7] << 8);
    std::vector<Image> images;
    for (int i = 0; i < count; ++i) {
        Image image;
        try {
            // The header counts in words, hence the factor 2: with 50 words per image, image 3
            // starts at byte 300. decodeImage checks the offset against the data.
            image.pixels = kv::art::decodeImage(data, 2 * static_cast<std::size_t>(i) * words,
                                                image.width, image.height);
        } catch (const ArtError& e) {
            // decodeImage knows neither the file nor the image number, so they are added here.
            throw ArtError(grhPath + ": image " + std::to_string(i) + ": " + e.what());
        }
        images.push_back(std::move(image));
    }
    return images;
}

// Draws from the top left corner (x, y) in fixed cells of 8 by 8 font pixels. A character outside
// the font leaves its cell blank but still takes up the space.
void drawLabel(Canvas& canvas, int x, int y, const std::string& text) {
    for (char c : text) {
        if (c >= kv::kFirstGlyph && c <= kv::kLastGlyph) {
            for (int row = 0; row < 8; ++row) {
                for (int col = 0; col < 8; ++col) {
                    // The highest bit of a font row is its leftmost pixel.
                    if (kv::kFont[c - kv::kFirstGlyph][row] & (0x80 >> col)) {
                        canvas.fill(x + col * kLabelScale, y + row * kLabelScale, kLabelScale,
                                    kLabelScale, kLabel);
                    }
                }
            }
        }
        x += 8 * kLabelScale;
    }
}

// `opaque` false: black is transparent.
void writePng(const Canvas& canvas, const std::string& path, bool opaque = true) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw ArtError(path + ": cannot be written");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 on the first pass. libpng's default error handler jumps back to this point
    // with a nonzero value, which leads into the branch that throws ArtError.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw ArtError(path + ": cannot be written as PNG");
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width),
                 static_cast<png_uint_32>(canvas.height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(canvas.width) * 4);
    for (int y = 0; y < canvas.height; ++y) {
        // The rows are only read; the cast just satisfies a pointer type without const.
        auto* row = const_cast<Rgb*>(&canvas.rgb[static_cast<std::size_t>(y) * canvas.width]);
        if (opaque) {
            png_write_row(png, reinterpret_cast<png_bytep>(row));
            continue;
        }
        for (int x = 0; x < canvas.width; ++x) {
            const Rgb c = row[x];
            // Only exact black becomes transparent, which includes black pixels inside the sprite
            // as well as the surroundings.
            const bool clear = c.r == 0 && c.g == 0 && c.b == 0;
            const std::size_t i = static_cast<std::size_t>(x) * 4;
            rgba[i] = c.r;
            rgba[i + 1] = c.g;
            rgba[i + 2] = c.b;
            rgba[i + 3] = clear ? 0 : 0xFF;
        }
        png_write_row(png, rgba.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may be written only at this point, so a full disk can first show up in the
    // result of fclose.
    if (std::fclose(file) != 0) throw ArtError(path + ": cannot be written");
}

// Image 0 of the ship's set, scaled by the largest whole factor that fits `size`, centred.
void writeIcon(const fs::path& dir, int size, const std::string& out) {
    const std::vector<Image> ship = loadSet(dir, "VEXSHIP");
    if (ship.empty() || ship[0].width < 1 || ship[0].height < 1)
        throw ArtError("VEXSHIP: no image to make the icon from");
    const Image& image = ship[0];
    // For a 20 by 12 image and size 64 the factor is 64 / 20 = 3, giving 60 by 36 pixels at left
    // 2, top 14. An image larger than the icon would give 0, so it is drawn at scale 1 and its
    // edges are clipped.
    const int scale = std::max(1, size / std::max(image.width, image.height));
    Canvas canvas(size, size);
    // Replaces the canvas's grey background with the black that writePng turns transparent.
    canvas.fill(0, 0, size, size, kColours[0]);
    const int left = (size - image.width * scale) / 2;
    const int top = (size - image.height * scale) / 2;
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i < image.width; ++i)
            canvas.fill(left + i * scale, top + j * scale, scale, scale,
                        kColours[image.pixels[static_cast<std::size_t>(j) * image.width + i]]);
    writePng(canvas, out, false);
}

}  // namespace

// Returns 2 for wrong arguments, 1 when the data or the output fails, and 0 on success. The icon
// mode is handled completely first; the rest draws the sheet.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--icon") {
        char* end = nullptr;
        const long size = args.size() == 4 ? std::strtol(args[1].c_str(), &end, 10) : 0;
        // The order of the tests matters: with a wrong argument count end is still null, and the
        // first test keeps *end from being read. The others refuse text without digits and
        // trailing characters, such as "64px".
        if (args.size() != 4 || end == args[1].c_str() || *end != '\0' || size < 16 ||
            size > 1024) {
            std::fprintf(stderr,
                         "usage: spritesheet --icon SIZE DATADIR OUT.png (SIZE 16 to 1024)\n");
            return 2;
        }
        try {
            writeIcon(args[2], static_cast<int>(size), args[3]);
        } catch (const ArtError& e) {
            std::fprintf(stderr, "spritesheet: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    int scale = 8;
    // Recognised only as the first argument; anywhere else it counts as a plain argument and leads
    // to the usage text.
    if (args.size() >= 2 && args[0] == "--scale") {
        char* end = nullptr;
        const long asked = std::strtol(args[1].c_str(), &end, 10);
        // A number too big for long comes back from strtol as its largest value, so the range test
        // refuses it too.
        if (end == args[1].c_str() || *end != '\0' || asked < 1 || asked > 32) {
            std::fprintf(stderr, "spritesheet: --scale takes a whole number from 1 to 32\n");
            return 2;
        }
        scale = static_cast<int>(asked);
        // What is left is DATADIR and OUT.png, as without the option.
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr,
                     "usage: spritesheet [--scale N] DATADIR OUT.png\n"
                     "       spritesheet --icon SIZE DATADIR OUT.png\n");
        return 2;
    }
    try {
        std::vector<std::vector<Image>> sets;
        // All sets are loaded before anything is drawn, because the canvas size depends on every
        // image.
        for (const char* stem : kStems) sets.push_back(loadSet(args[0], stem));
        const int gap = 2 * scale;
        // Added up wide: a damaged header can ask for an absurd number of images.
        long long width = 0;
        long long height = gap;
        for (const auto& set : sets) {
            // This pass measures what the drawing pass below lays out, so a change to the spacing
            // must be made in both. At scale 8 a 16 by 12 image takes 18 * 8 + 16 = 160 pixels
            // across and 14 * 8 = 112 down.
            long long rowWidth = kLabelWidth + gap;
            // The label's height is the minimum, so a set with no or tiny images still has room
            // for its name.
            long long rowHeight = 8 * kLabelScale;
            for (const Image& image : set) {
                rowWidth += (image.width + 2LL) * scale + gap;
                rowHeight = std::max(rowHeight, (image.height + 2LL) * scale);
            }
            width = std::max(width, rowWidth);
            height += rowHeight + gap;
        }
        // Bounds the canvas to 16384 * 16384 pixels, about 805 million bytes, and lets the sizes
        // be narrowed to int below.
        constexpr long long kLargestSide = 16384;
        if (width > kLargestSide || height > kLargestSide) {
            std::fprintf(stderr,
                         "spritesheet: the sheet would be %lld x %lld pixels; the sets' headers "
                         "look damaged\n",
                         width, height);
            return 1;
        }
        Canvas canvas(static_cast<int>(width), static_cast<int>(height));
        int y = gap;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            drawLabel(canvas, gap, y, kStems[s]);
            int x = kLabelWidth + gap;
            int rowHeight = 8 * kLabelScale;
            for (const Image& image : sets[s]) {
                // The frame is one enlarged pixel wider than the image on each side; the image is
                // drawn over it from (1, 1), so only the rim stays visible.
                canvas.fill(x, y, (image.width + 2) * scale, (image.height + 2) * scale, kFrame);
                for (int j = 0; j < image.height; ++j) {
                    for (int i = 0; i < image.width; ++i) {
                        canvas.fill(
                            x + (i + 1) * scale, y + (j + 1) * scale, scale, scale,
                            kColours[image.pixels[static_cast<std::size_t>(j) * image.width + i]]);
                    }
                }
                x += (image.width + 2) * scale + gap;
                rowHeight = std::max(rowHeight, (image.height + 2) * scale);
            }
            // The tallest image of the row decides where the next one starts.
            y += rowHeight + gap;
        }
        // The output file is opened only now, so a set that fails to load leaves an existing sheet
        // untouched. Black stays black here, as opaque is the default.
        writePng(canvas, args[1]);
    } catch (const ArtError& e) {
        std::fprintf(stderr, "spritesheet: %s\n", e.what());
        return 1;
    }
    return 0;
}
