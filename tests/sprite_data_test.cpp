// The sixteen shipped picture files: they load, and their pictures keep the sizes and blank
// borders the game's drawing relies on.
#include <filesystem>

#include "data_dir_fixture.h"
#include "machine/image_layout.h"
#include "machine_fixture.h"
#include "sprites/sprite_set.h"

namespace kv {
namespace {

// Holds a view of a set's first image, with the size read from its two leading words. The span
// points into the set's own storage, so a Picture is usable only until that set is cleared, loaded
// again or destroyed. The blank checks look at image 0 and say nothing about later frames.
struct Picture {
    int width;
    int height;
    std::span<const std::int16_t> words;

    // at() throws when the set holds fewer than two words, so a set that did not load fails the
    // test here instead of being read past its end.
    explicit Picture(const SpriteSet& set)
        : width(set.images.at(0)), height(set.images.at(1)), words(imageOf(set)) {}

    int colour(int x, int y) const { return imagePixel(words, x, y); }
    bool blankColumn(int x, int fromRow = 0) const {
        for (int y = fromRow; y < height; ++y) {
            if (colour(x, y) != 0) return false;
        }
        return true;
    }
    // The columns left of fromColumn are not looked at, so a row can count as blank although its
    // left edge is lit.
    bool blankRow(int y, int fromColumn = 0) const {
        for (int x = fromColumn; x < width; ++x) {
            if (colour(x, y) != 0) return false;
        }
        return true;
    }
    bool blank() const {
        for (int y = 0; y < height; ++y) {
            if (!blankRow(y)) return false;
        }
        return true;
    }
};

class ShippedSpritesTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        clearSpriteSets();
        // The sets are opened by bare name, so the data directory must be the current one before
        // the load.
        WorkingDirectory inData(KV_DATA_DIR);
        loadAllSpriteSets();
    }
    void TearDown() override {
        clearSpriteSets();
        MachineTest::TearDown();
    }
};

TEST_F(ShippedSpritesTest, EveryImageFitsItsSetAndEverySetHasItsArt) {
    const std::pair<const char*, const SpriteSet*> sets[] = {
        {"EXPLODE", &sprites.EXPLODE}, {"VEXSHIP", &sprites.VEXSHIP},  {"ALIEN1", &sprites.ALIEN1},
        {"BLANK", &sprites.BLANK},     {"ALIEN2", &sprites.ALIEN2},    {"ALIEN3", &sprites.ALIEN3},
        {"BULLET", &sprites.BULLET},   {"fuelbar1", &sprites.fuelbar1}};
    for (const auto& [stem, set] : sets) {
        const Picture first(*set);
        EXPECT_EQ(set->header[0], static_cast<int>(imageWords(first.width, first.height))) << stem;
        for (int i = 1; i < set->imageCount; ++i) {
            // Word 0 is the stride from image to image: at 8 words each, image 2 has its width at
            // word 16 and its height at word 17.
            const std::size_t at = static_cast<std::size_t>(i) * set->header[0];
            EXPECT_EQ(set->images[at], first.width) << stem << " image " << i;
            EXPECT_EQ(set->images[at + 1], first.height) << stem << " image " << i;
        }
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(KV_DATA_DIR) / "art" /
                                            (std::string(stem) + ".txt")))
            << stem;
    }
    EXPECT_GT(sprites.EXPLODE.imageCount, 1) << "the explosion is several frames";
}

TEST_F(ShippedSpritesTest, ImagesFitEveryPlaceTheyAreDrawn) {
    // An icon drawn at y 166 with the full 34 rows ends at row 199, the last of a 200-line screen.
    const struct {
        const char* stem;
        const SpriteSet& set;
        int maxWidth;
        int maxHeight;
    } limits[] = {{"VEXSHIP", sprites.VEXSHIP, 14, 34}, {"ALIEN1", sprites.ALIEN1, 31, 55},
                  {"ALIEN3", sprites.ALIEN3, 31, 55},   {"ALIEN2", sprites.ALIEN2, 16, 55},
                  {"BLANK", sprites.BLANK, 16, 34},     {"BULLET", sprites.BULLET, 10, 48}};
    for (const auto& l : limits) {
        const Picture p(l.set);
        EXPECT_LE(p.width, l.maxWidth) << l.stem;
        EXPECT_LE(p.height, l.maxHeight) << l.stem;
    }
    // A landed bomb is drawn at y 152 and erased from y 149: both stop above the frame at 160.
    EXPECT_LE(Picture(sprites.BULLET).height, 8);
    // 11 rows from y 149 end at row 159, the same row where 8 rows from y 152 end.
    EXPECT_LE(Picture(sprites.BLANK).height, 11);
}

TEST_F(ShippedSpritesTest, MovingImagesHaveTheBlankBordersThatEraseTheirTrails) {
    const Picture ship(sprites.VEXSHIP);
    // An empty picture would pass every border check below, so it is ruled out first.
    EXPECT_FALSE(ship.blank());
    EXPECT_TRUE(ship.blankColumn(0));
    EXPECT_TRUE(ship.blankColumn(ship.width - 1));

    for (const SpriteSet* set : {&sprites.ALIEN1, &sprites.ALIEN2, &sprites.ALIEN3}) {
        const Picture alien(*set);
        EXPECT_FALSE(alien.blank());
        // The formation moves one pixel down and one sideways at a time. The new image overwrites
        // the old one except for its top row and one side column, so those must already be blank
        // or they would stay on the screen.
        EXPECT_TRUE(alien.blankRow(0));
        EXPECT_TRUE(alien.blankColumn(0));
        EXPECT_TRUE(alien.blankColumn(alien.width - 1));
    }

    // The bomb falls 2 px and only its left column's top is wiped by a line.
    const Picture bomb(sprites.BULLET);
    EXPECT_FALSE(bomb.blank());
    // After a fall from y to y + 2 the new image no longer covers the old rows 0 and 1, so these
    // must be blank from column 1 on.
    EXPECT_TRUE(bomb.blankRow(0, 1));
    EXPECT_TRUE(bomb.blankRow(1, 1));
}

TEST_F(ShippedSpritesTest, BlankIsEmptyAndCoversWhatItErases) {
    const Picture blank(sprites.BLANK);
    EXPECT_TRUE(blank.blank());

    for (const SpriteSet* set :
         {&sprites.ALIEN1, &sprites.ALIEN2, &sprites.ALIEN3, &sprites.VEXSHIP}) {
        const Picture covered(*set);
        // Since BLANK itself may be at most 16 x 11, this also holds the aliens to that size,
        // which is tighter than their own limits above.
        EXPECT_GE(blank.width, covered.width);
        EXPECT_GE(blank.height, covered.height);
    }
    // Put at (x - 6, y - 3) over a bomb whose image is at (x, y).
    const Picture bomb(sprites.BULLET);
    // The offset counts towards the size: a bomb 10 wide and 8 high needs a BLANK of at least 16 x
    // 11.
    EXPECT_GE(blank.width, 6 + bomb.width);
    EXPECT_GE(blank.height, 3 + bomb.height);
}

}  // namespace
}  // namespace kv
