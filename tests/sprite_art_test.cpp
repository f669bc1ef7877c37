// The art tools' reading of data files, which may be damaged.
#include "sprite_art.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kv::art {
namespace {

TEST(SpriteArtTest, DecodingRefusesImagesOutsideTheData) {
    const std::vector<std::uint8_t> image = encodeImage(3, 2, {1, 2, 3, 4, 5, 6});
    int width = 0, height = 0;
    EXPECT_EQ(decodeImage(image, 0, width, height), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    // A negative words-per-image makes the start of a later image wrap round.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    for (const std::size_t start : {image.size(), image.size() - 3, kMax - 1, kMax - 5, kMax}) {
        EXPECT_THROW(decodeImage(image, start, width, height), ArtError) << start;
    }
    std::vector<std::uint8_t> cut = image;
    cut.pop_back();
    EXPECT_THROW(decodeImage(cut, 0, width, height), ArtError);
}

TEST(SpriteArtTest, AFileThatCannotBeWrittenIsAnError) {
    EXPECT_THROW(writeBinary("/dev/full", memoryImage({1, 2, 3})), ArtError);
    EXPECT_THROW(writeBinary("/nonexistent-kv-dir/A.SET", memoryImage({1, 2, 3})), ArtError);
}

}  // namespace
}  // namespace kv::art
