#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kv {

// One picture set: the .SET file's words in `header`, the .GRH file's words in `images`.
struct SpriteSet {
    std::int16_t header[20];
    std::int16_t imageCount;
    std::vector<std::int16_t> images;
};

// Words per image of the set loaded last; every load overwrites it.
extern std::int16_t wordsPerImage;

struct SpriteSets {
    SpriteSet EXPLODE, VEXSHIP, ALIEN1, BLANK, ALIEN2, ALIEN3, BULLET, fuelbar1;
};

// The eight sets, alive for the whole run.
extern SpriteSets sprites;

// Loads stem + ".SET" and stem + ".GRH" into `set`. A file that is missing or damaged, or
// whose sizes do not fit together, ends the program through fatalError.
void loadSpriteSet(std::string_view stem, SpriteSet& set);
// All eight, in the order EXPLODE, VEXSHIP, ALIEN1, BLANK, ALIEN2, ALIEN3, BULLET, fuelbar1.
void loadAllSpriteSets();
// Back to program start: every set all zero with no images, wordsPerImage 0.
void clearSpriteSets();

// Image 0 of the set, the one the game draws.
std::span<const std::int16_t> imageOf(const SpriteSet& set);

}  // namespace kv
