#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv::art {

// A failure in an art file or a data file, with the place it was found.
struct ArtError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One sprite set as drawn in a text art file: every image the same size, one colour index
// (0..15) per pixel, row by row.
struct SpriteArt {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> images;
};

// The character of each colour index in an art file.
inline constexpr std::string_view kPalette = ".123456789abcdef";

SpriteArt parseArt(std::string_view text, const std::string& fileName);

// One image in the display's word layout, as little-endian bytes.
std::vector<std::uint8_t> encodeImage(int width, int height,
                                      const std::vector<std::uint8_t>& pixels);
// The colour indices of the image that starts at `bytes`; throws on a short or bad image.
std::vector<std::uint8_t> decodeImage(const std::vector<std::uint8_t>& bytes, std::size_t start,
                                      int& width, int& height);

// The data of the set's .SET and .GRH files.
std::vector<std::uint8_t> setData(const SpriteArt& art);
std::vector<std::uint8_t> grhData(const SpriteArt& art);

// A memory-image file holding `data`, and the data of one read back.
std::vector<std::uint8_t> memoryImage(const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> memoryImageData(const std::vector<std::uint8_t>& file,
                                          const std::string& fileName);

std::vector<std::uint8_t> readBinary(const std::string& path);
std::string readText(const std::string& path);
void writeBinary(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kv::art
