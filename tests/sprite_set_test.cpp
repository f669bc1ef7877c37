/*
 * Writes small .SET and .GRH pairs, loads them, and checks the resulting sets or the message that
 * ends the program. The .SET data fills the header, where word 0 is the words per image and word 3
 * the number of images; the .GRH data fills the images. Helpers build the words and write the
 * files, and the loader then finds them by bare name in the current directory. Loading also
 * changes the globals sprites and wordsPerImage, so the fixture clears them before and after each
 * test. Within a test, a header can carry over from one load to the next.
 */
#include "sprites/sprite_set.h"

#include <array>
#include <filesystem>
#include <functional>

#include "data_dir_fixture.h"
#include "machine/image_layout.h"
#include "machine_fixture.h"

namespace kv {
namespace {

// An image of the display's word layout, every data word `fill`.
std::vector<std::int16_t> image(int width, int height, std::int16_t fill) {
    // The length includes the two size words: 5 x 3 takes 8 words and 1 x 1 takes 4. Those two
    // replace the fill, so the fill value is first seen at word 2.
    std::vector<std::int16_t> words(imageWords(width, height), fill);
    words[0] = static_cast<std::int16_t>(width);
    words[1] = static_cast<std::int16_t>(height);
    return words;
}

// The parts follow each other without padding, so image i starts at i times the words per image
// only if each part has exactly that length.
std::vector<std::int16_t> join(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void writeSetFile(const std::string& stem, const std::vector<std::int16_t>& words,
                  std::uint16_t segment = 0x1234, std::uint16_t offset = 0x5678) {
    writeBytes(stem + ".SET", memoryImage(bytesOfWords(words), segment, offset));
}

void writeGrhFile(const std::string& stem, const std::vector<std::int16_t>& words,
                  std::uint16_t segment = 0x1234, std::uint16_t offset = 0x5678) {
    writeBytes(stem + ".GRH", memoryImage(bytesOfWords(words), segment, offset));
}

class SpriteSetTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The sets are global and a short .SET file leaves old header words in place, so leftovers
        // from another test could change a result.
        clearSpriteSets();
    }
    void TearDown() override {
        clearSpriteSets();
        MachineTest::TearDown();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it spans all the file
    // writes and loads of a test.
    WorkingDirectory dir_;
};

TEST_F(SpriteSetTest, LoadsEveryImageOfASetAndDrawsTheFirst) {
    const int words = static_cast<int>(imageWords(5, 3));  // 8
    const auto data = join({image(5, 3, 1), image(5, 3, 2), image(5, 3, 3)});
    writeSetFile("X", {static_cast<std::int16_t>(words), 5, 3, 3, 77});
    writeGrhFile("X", data);
    SpriteSet set{};
    loadSpriteSet("X", set);

    EXPECT_EQ(set.header[0], words);
    EXPECT_EQ(set.header[3], 3);
    EXPECT_EQ(set.header[4], 77) << "words past 3 are loaded too";
    EXPECT_EQ(set.header[5], 0);
    EXPECT_EQ(set.imageCount, 3);
    EXPECT_EQ(wordsPerImage, words);
    ASSERT_EQ(set.images.size(), 3u * words + 1) << "indices 0 to N";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), set.images.begin()));
    // The file supplies 3 x 8 = 24 words for an area of 25, so the last one gets no data and must
    // read 0.
    EXPECT_EQ(set.images.back(), 0);
    EXPECT_EQ(imageOf(set).data(), set.images.data());
    EXPECT_EQ(imageOf(set).size(), set.images.size());
}

TEST_F(SpriteSetTest, TheSavedSegmentAndOffsetChangeNothing) {
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 3> places{
        {{0, 0}, {0xFFFF, 0xFFFF}, {0xA000, 0x0010}}};
    std::vector<SpriteSet> loaded;
    for (const auto& [segment, offset] : places) {
        writeSetFile("X", {8, 5, 3, 2}, segment, offset);
        // Segment and offset are swapped here, so in the third case the two files of the pair
        // disagree as well.
        writeGrhFile("X", join({image(5, 3, 4), image(5, 3, 5)}), offset, segment);
        // Growing the vector may move the sets loaded earlier, so back() is asked for again on
        // each pass and no reference is kept.
        loaded.emplace_back();
        loadSpriteSet("X", loaded.back());
    }
    for (const SpriteSet& set : loaded) {
        EXPECT_TRUE(std::equal(std::begin(set.header), std::end(set.header), loaded[0].header));
        EXPECT_EQ(set.images, loaded[0].images);
    }
}

// A set file shorter than the header fills it from the start: the words and bytes past its
// data keep what the last load of that set left.
TEST_F(SpriteSetTest, AShortSetFileKeepsTheHeaderPastItsData) {
    SpriteSet set{};
    writeSetFile("X", {0x0104, 0x1234, 0x5678, 1, 0x7F01});
    writeGrhFile("X", image(1, 1, 9));
    loadSpriteSet("X", set);
    ASSERT_EQ(set.header[0], 0x0104);

    // Three bytes replace word 0 and the low half of word 1: 0x0104 becomes 0x0008, and 0x1234
    // becomes 0x12AB. X.GRH stays as it was.
    writeBytes("X.SET", memoryImage({0x08, 0x00, 0xAB}));
    loadSpriteSet("X", set);
    EXPECT_EQ(set.header[0], 8);
    EXPECT_EQ(set.header[1], 0x12AB);
    EXPECT_EQ(set.header[2], 0x5678);
    EXPECT_EQ(set.header[3], 1);
    EXPECT_EQ(set.header[4], 0x7F01);
    // The image count of 1 is left over from the first load, so the area is 8 x 1 + 1 = 9 words.
    EXPECT_EQ(set.images.size(), 9u);

    // 0x0008 becomes 0x0003, which makes an area of 4 words, just enough for the 1 x 1 image still
    // in X.GRH.
    writeBytes("X.SET", memoryImage({0x03}));  // word 0's low byte only
    loadSpriteSet("X", set);
    EXPECT_EQ(set.header[0], 3);
    EXPECT_EQ(wordsPerImage, 3);
    // A file with no data is accepted and leaves the whole header as it was.
    writeBytes("X.SET", memoryImage({}));
    loadSpriteSet("X", set);
    EXPECT_EQ(set.header[0], 3);
    EXPECT_EQ(set.header[1], 0x12AB);
}

// An image of one pixel, and images that fill the set's area to its last word, load.
TEST_F(SpriteSetTest, TheSmallestImageAndAnExactFitLoad) {
    // Word 0 is one less than the image needs, because the area has one word more than the
    // product: 3 + 1 = 4 words for 1 x 1, and 7 + 1 = 8 for 5 x 3.
    const struct {
        std::int16_t wordsPerImage;
        int width, height;
    } cases[] = {{3, 1, 1}, {7, 5, 3}};
    for (const auto& c : cases) {
        SpriteSet set{};
        writeSetFile("X", {c.wordsPerImage, 0, 0, 1});
        const auto data = image(c.width, c.height, 6);
        writeGrhFile("X", data);
        loadSpriteSet("X", set);
        ASSERT_EQ(set.images.size(), static_cast<std::size_t>(c.wordsPerImage) + 1) << c.width;
        EXPECT_EQ(set.images[0], c.width);
        EXPECT_EQ(set.images[1], c.height);
    }
}

constexpr std::array<const char*, 8> kLoadOrder{"EXPLODE", "VEXSHIP", "ALIEN1", "BLANK",
                                                "ALIEN2",  "ALIEN3",  "BULLET", "fuelbar1"};

TEST_F(SpriteSetTest, LoadAllTakesTheEightSetsInOrderAndLeavesFuelbarsWordsPerImage) {
    // Set i holds one image of (i + 1) x 2 pixels in an area of 10 + i words.
    for (int i = 0; i < 8; ++i) {
        writeSetFile(kLoadOrder[i], {static_cast<std::int16_t>(10 + i), 0, 0, 1});
        // Width and fill differ from set to set, so a file loaded into the wrong set shows up in
        // the checks below.
        writeGrhFile(kLoadOrder[i], image(i + 1, 2, static_cast<std::int16_t>(100 + i)));
    }
    loadAllSpriteSets();
    // Each load overwrites this global, so it ends with the value of the last set, fuelbar1: 10 +
    // 7 = 17.
    EXPECT_EQ(wordsPerImage, 17);
    const SpriteSet* inOrder[] = {&sprites.EXPLODE, &sprites.VEXSHIP, &sprites.ALIEN1,
                                  &sprites.BLANK,   &sprites.ALIEN2,  &sprites.ALIEN3,
                                  &sprites.BULLET,  &sprites.fuelbar1};
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(inOrder[i]->images.size(), 11u + i) << kLoadOrder[i];
        EXPECT_EQ(inOrder[i]->images[0], i + 1) << kLoadOrder[i];
        EXPECT_EQ(inOrder[i]->images[2], 100 + i) << kLoadOrder[i];
    }

    // Besides being checked itself, this empties ALIEN2, which must still be empty after the
    // failed load below.
    clearSpriteSets();
    EXPECT_EQ(wordsPerImage, 0);
    EXPECT_TRUE(sprites.fuelbar1.images.empty());
    EXPECT_EQ(sprites.fuelbar1.header[0], 0);

    // With two sets missing, the first one in load order is the one reported.
    std::filesystem::remove("ALIEN3.GRH");
    std::filesystem::remove("BLANK.SET");
    const ProgramExit exit = exitOf([] { loadAllSpriteSets(); });
    EXPECT_EQ(exit.message.rfind("BLANK.SET: not found", 0), 0u) << exit.message;
    // BLANK is fourth in the order, so ALIEN1 before it has been loaded and ALIEN2 after it has
    // not been reached.
    EXPECT_FALSE(sprites.ALIEN1.images.empty());
    EXPECT_TRUE(sprites.ALIEN2.images.empty());

    // Of two neighbours in the load order, both missing, the first is the one reported.
    for (int i = 0; i + 1 < 8; ++i) {
        // All eight pairs are written again, because the pass before removed two .SET files and
        // ALIEN3.GRH was removed above.
        for (int j = 0; j < 8; ++j) {
            writeSetFile(kLoadOrder[j], {static_cast<std::int16_t>(10 + j), 0, 0, 1});
            writeGrhFile(kLoadOrder[j], image(j + 1, 2, 0));
        }
        // If the loader took these two the other way round, the message would name the second. The
        // seven neighbouring pairs together fix the whole order.
        std::filesystem::remove(std::string(kLoadOrder[i]) + ".SET");
        std::filesystem::remove(std::string(kLoadOrder[i + 1]) + ".SET");
        clearSpriteSets();
        const std::string report = exitOf([] { loadAllSpriteSets(); }).message;
        EXPECT_EQ(report.rfind(std::string(kLoadOrder[i]) + ".SET: not found", 0), 0u) << report;
    }
}

struct BadSet {
    const char* what;
    std::function<void()> make;  // writes the X.SET / X.GRH pair, or part of it
    const char* report;
};

TEST_F(SpriteSetTest, EveryKindOfBadSetEndsTheProgramWithAClearLine) {
    auto pair = [](std::vector<std::int16_t> set, std::vector<std::int16_t> grh) {
        // The writer runs later, from the table, when the parameters of this call are gone, so it
        // must capture copies.
        return [=] {
            writeSetFile("X", set);
            writeGrhFile("X", grh);
        };
    };
    auto badSignature = [](const char* name) {
        return [=] {
            // A good pair is written first and then one file is replaced, so the changed first
            // byte is the only fault the loader can meet.
            writeSetFile("X", {4, 1, 1, 1});
            writeGrhFile("X", image(1, 1, 0));
            auto file = memoryImage(bytesOfWords({4, 1, 1, 1}));
            file[0] = 0xFE;
            writeBytes(name, file);
        };
    };
    // The limits come from word 0 times word 3, plus one word: {8, 0, 0, 1} gives 9 words or 18
    // bytes, and {0, 0, 0, 1} gives 1 word or 2 bytes. 256 x 256 is 65536, which would be 0 in 16
    // bits; 300 x 200 is 60000, which fits 16 bits unsigned but not signed. With {4, 0, 0, 0} the
    // area is a single word, so the height lies beyond it and is reported as 0.
    const BadSet cases[] = {
        {"no .SET", [] { writeGrhFile("X", image(1, 1, 0)); }, "X.SET: not found"},
        {"no .GRH",
         [] {
             writeSetFile("X", {4, 1, 1, 1});
         },
         "X.GRH: not found"},
        {".SET signature", badSignature("X.SET"), "X.SET: not a memory-image file"},
        {".GRH signature", badSignature("X.GRH"), "X.GRH: not a memory-image file"},
        {".SET longer than the header", pair(std::vector<std::int16_t>(21, 1), image(1, 1, 0)),
         "X.SET: data is 42 bytes, more than the 40 bytes the set's header can hold"},
        {".GRH longer than the images", pair({8, 0, 0, 1}, std::vector<std::int16_t>(10, 1)),
         "X.GRH: data is 20 bytes, more than the 18 bytes the set's images can hold"},
        {"negative product", pair({-8, 0, 0, 3}, image(1, 1, 0)),
         "X.SET: 3 images of -8 words make a negative image area"},
        {"product wrapping to 0", pair({256, 0, 0, 256}, image(1, 1, 0)),
         "X.SET: 256 images of 256 words make 65536 words, more than a 16-bit image area holds"},
        {"product past 32767", pair({300, 0, 0, 200}, image(1, 1, 0)),
         "X.SET: 200 images of 300 words make 60000 words"},
        {"word 0 is 0", pair({0, 0, 0, 1}, image(1, 1, 0)),
         "X.GRH: data is 8 bytes, more than the 2 bytes the set's images can hold"},
        {"word 3 is 0", pair({4, 0, 0, 0}, {7}),
         "X.GRH: image 0 is 7 x 0 pixels; both must be positive"},
        {"image 0 larger than the set", pair({8, 0, 0, 1}, {16, 16, 1, 1, 1, 1, 1, 1, 1}),
         "X.GRH: image 0 is 16 x 16 pixels and needs 66 words, more than the 9 words its set "
         "holds"},
        {"negative width", pair({8, 0, 0, 1}, {-5, 3}),
         "X.GRH: image 0 is -5 x 3 pixels; both must be positive"},
        {"width 0", pair({8, 0, 0, 1}, {0, 3}),
         "X.GRH: image 0 is 0 x 3 pixels; both must be positive"},
        {"an area of two words", pair({1, 0, 0, 1}, {5, 3}),
         "X.GRH: image 0 is 5 x 3 pixels and needs 8 words, more than the 2 words its set "
         "holds"},
    };
    for (const BadSet& c : cases) {
        // Some cases write only one file, so a file left by the case before would hide the missing
        // one.
        std::filesystem::remove("X.SET");
        std::filesystem::remove("X.GRH");
        c.make();
        SpriteSet set{};
        const ProgramExit exit = exitOf([&] { loadSpriteSet("X", set); });
        EXPECT_EQ(exit.status, 1) << c.what;
        // Only the start of the message is compared, so a case may leave out the rest of a long
        // line.
        EXPECT_EQ(exit.message.rfind(c.report, 0), 0u) << c.what << ": " << exit.message;
        EXPECT_EQ(exit.message.find('\n'), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace kv
