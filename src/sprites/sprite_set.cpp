/*
 * Loads picture sets from pairs of files into the global `sprites`, turning little-endian bytes
 * into 16-bit words. The header file comes first, because its words per image and image count size
 * the area that the second file fills. Image 0 is then checked against that area, since it is the
 * one drawn. Sizes that do not fit go to `fatalError`.
 */
#include "sprites/sprite_set.h"

#include <array>
#include <string>

#include "machine/files.h"
#include "machine/image_layout.h"
#include "machine/key_events.h"
#include "machine/program.h"

namespace kv {

std::int16_t wordsPerImage = 0;
SpriteSets sprites{};

namespace {

// Counts the words of the header array, 20, so the header buffer below is 40 bytes.
constexpr std::size_t kHeaderWords = sizeof(SpriteSet::header) / sizeof(std::int16_t);

// Puts the low byte first whatever the host's byte order: 0x34, 0x12 gives 0x1234. The span must
// reach byte 2 * i + 1.
std::int16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t i) {
    return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

void putWord(std::span<std::uint8_t> bytes, std::size_t i, std::int16_t word) {
    // Unsigned, so that a negative word splits by its bit pattern: -2 is stored as 0xFE, 0xFF.
    const auto u = static_cast<std::uint16_t>(word);
    bytes[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
}

// The image area holds N + 1 words with N the 16-bit product; a product that wraps or is
// negative would size it from garbage, so such a header is refused.
std::size_t imageAreaWords(const std::string& setFile, std::int16_t count, std::int16_t words) {
    // Multiplied as int to keep the true value for comparison: 300 x 300 is 90000, which narrows
    // to 24464, and the mismatch exposes the wrap.
    const int product = static_cast<int>(count) * static_cast<int>(words);
    const auto n = static_cast<std::int16_t>(product);
    const std::string what =
        setFile + ": " + std::to_string(count) + " images of " + std::to_string(words) + " words";
    if (n != product) {
        fatalError(what + " make " + std::to_string(product) +
                   " words, more than a 16-bit image area holds (reinstall the data files)");
    }
    if (n < 0) {
        fatalError(what + " make a negative image area (reinstall the data files)");
    }
    return static_cast<std::size_t>(n) + 1;
}

void checkImageZero(const std::string& grhFile, const std::vector<std::int16_t>& images) {
    // There is at least one word here, as `imageAreaWords` adds one to its product. An image count
    // of 0 gives exactly one word; the height then counts as 0 and the set is refused.
    const int width = images[0];
    const int height = images.size() > 1 ? images[1] : 0;
    if (width <= 0 || height <= 0) {
        fatalError(grhFile + ": image 0 is " + std::to_string(width) + " x " +
                   std::to_string(height) +
                   " pixels; both must be positive (reinstall the data files)");
    }
    const std::size_t needed = imageWords(width, height);
    if (needed > images.size()) {
        fatalError(grhFile + ": image 0 is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels and needs " + std::to_string(needed) +
                   " words, more than the " + std::to_string(images.size()) +
                   " words its set holds (reinstall the data files)");
    }
}

}  // namespace

void loadSpriteSet(std::string_view stem, SpriteSet& set) {
    const std::string setFile = std::string(stem) + ".SET";
    const std::string grhFile = std::string(stem) + ".GRH";

    step();
    // The data lands on the header as it stands, so words past the data keep their values.
    std::array<std::uint8_t, 2 * kHeaderWords> headerBytes{};
    for (std::size_t i = 0; i < kHeaderWords; ++i) putWord(headerBytes, i, set.header[i]);
    readFile(setFile, headerBytes, "the set's header");
    for (std::size_t i = 0; i < kHeaderWords; ++i) set.header[i] = wordAt(headerBytes, i);
    step();
    wordsPerImage = set.header[0];
    step();
    set.imageCount = set.header[3];
    step();
    // The vector's size decides how many bytes are asked of the image file, so it must be set
    // before `imageBytes` is made.
    set.images.assign(imageAreaWords(setFile, set.imageCount, wordsPerImage), 0);
    step();
    std::vector<std::uint8_t> imageBytes(2 * set.images.size(), 0);
    readFile(grhFile, imageBytes, "the set's images");
    for (std::size_t i = 0; i < set.images.size(); ++i) set.images[i] = wordAt(imageBytes, i);
    checkImageZero(grhFile, set.images);
    step();
}

void loadAllSpriteSets() {
    loadSpriteSet("EXPLODE", sprites.EXPLODE);
    loadSpriteSet("VEXSHIP", sprites.VEXSHIP);
    loadSpriteSet("ALIEN1", sprites.ALIEN1);
    loadSpriteSet("BLANK", sprites.BLANK);
    loadSpriteSet("ALIEN2", sprites.ALIEN2);
    loadSpriteSet("ALIEN3", sprites.ALIEN3);
    loadSpriteSet("BULLET", sprites.BULLET);
    loadSpriteSet("fuelbar1", sprites.fuelbar1);
}

void clearSpriteSets() {
    sprites = SpriteSets{};
    wordsPerImage = 0;
}

// The span points into the set's own vector, so it must not be used after that set is loaded again
// or cleared.
std::span<const std::int16_t> imageOf(const SpriteSet& set) {
    return set.images;
}

}  // namespace kv
