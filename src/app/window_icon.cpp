/*
 * Reads the first image of the ship's picture file into colour numbers for the window's icon.
 * readShipIcon finds the file and decode checks its header, length and size before touching a
 * pixel; anything that does not fit gives an empty picture.
 */
#include "app/window_icon.h"

#include <fstream>
#include <iterator>
#include <span>

#include "machine/image_layout.h"

namespace kv {

namespace {

constexpr std::size_t kHeaderBytes = 7;
// Larger than any ship the data may hold; more is no icon.
constexpr int kLargestSide = 64;

IconPicture decode(const std::vector<char>& file) {
    if (file.size() < kHeaderBytes || static_cast<unsigned char>(file[0]) != 0xFD) return {};
    // The length is stored low byte first: 0x10 then 0x02 is 0x0210, or 528. The casts matter
    // because a plain char may be negative.
    const std::size_t length = static_cast<unsigned char>(file[5]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(file[6])) << 8;
    // The size check above keeps this subtraction from wrapping, and 4 bytes are the least that
    // hold the width and height.
    if (length > file.size() - kHeaderBytes || length < 4) return {};
    std::vector<std::int16_t> words(length / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::int16_t>(
            static_cast<unsigned char>(file[kHeaderBytes + 2 * i]) |
            static_cast<unsigned char>(file[kHeaderBytes + 2 * i + 1]) << 8);
    IconPicture icon;
    icon.width = words[0];
    icon.height = words[1];
    // The last test makes sure the words cover the whole image before imagePixel reads them.
    if (icon.width < 1 || icon.height < 1 || icon.width > kLargestSide ||
        icon.height > kLargestSide || words.size() < imageWords(icon.width, icon.height))
        return {};
    icon.colours.resize(static_cast<std::size_t>(icon.width) * icon.height);
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            icon.colours[static_cast<std::size_t>(y) * icon.width + x] =
                static_cast<std::uint8_t>(imagePixel(words, x, y));
    return icon;
}

}  // namespace

IconPicture readShipIcon(const std::vector<DataFolder>& folders) {
    for (const DataFolder& folder : folders) {
        std::ifstream in(folder.path / "VEXSHIP.GRH", std::ios::binary);
        if (!in) continue;
        const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
        // The first folder that has the file decides, even when the file turns out damaged.
        return decode(file);
    }
    return {};
}

}  // namespace kv
