/*
 * Runs the fuzz targets as ordinary tests over fixed inputs: the shipped sprite sets, the saved
 * regression files, the default settings and the benchmark demos. Files are read into byte vectors
 * and handed to the targets, which return nothing, so a test's own expectations mostly guard
 * against having replayed too little. The sprite tests hold a WorkingDirectory while fuzzSpriteSet
 * writes its files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "data_dir_fixture.h"
#include "fuzz/fuzz_targets.h"
#include "machine/machine.h"
#include "records/settings.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Reads through the stream buffer, so whitespace and zero bytes are kept. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory is listed in no fixed order, so the paths are sorted to replay in the same order
// each time. Subfolders are not entered, and a missing folder throws.
std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The fuzz targets abort on a broken rule, so each input here either passes or ends the test.
class FuzzReplayTest : public ::testing::Test {
  protected:
    // The machine is global: a fresh one keeps the last input's pixels from the next test.
    void TearDown() override { machine() = Machine{}; }
};

TEST_F(FuzzReplayTest, TheShippedSpriteSetsLoadAndDrawAtEveryEdge) {
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const fs::path& set : filesIn(KV_DATA_DIR)) {
        if (set.extension() != ".SET") continue;
        const std::vector<std::uint8_t> setBytes = bytesOf(set);
        // replace_extension changes the path it is called on, so it works on a copy.
        fs::path grh = set;
        const std::vector<std::uint8_t> grhBytes = bytesOf(grh.replace_extension(".GRH"));
        // On the screen, across each edge and wholly off it.
        for (auto [x, y] : {std::pair{100, 100}, {0, 0}, {255, 255}, {40, 220}, {200, 10}}) {
            // Same layout as fuzzSpriteSet decodes, low byte of the length first. There 100, 100
            // becomes left 100, top 72; 0, 0 becomes -100, -28; and 255, 255 becomes 410, 227.
            std::vector<std::uint8_t> input{static_cast<std::uint8_t>(setBytes.size() & 0xFF),
                                            static_cast<std::uint8_t>(setBytes.size() >> 8),
                                            static_cast<std::uint8_t>(x),
                                            static_cast<std::uint8_t>(y)};
            input.insert(input.end(), setBytes.begin(), setBytes.end());
            input.insert(input.end(), grhBytes.begin(), grhBytes.end());
            inputs.push_back(std::move(input));
        }
    }
    // Eight sets at five places each. It also stops the test from passing on a folder without
    // sets.
    ASSERT_EQ(inputs.size(), 8u * 5);
    WorkingDirectory dir;
    for (const auto& input : inputs) fuzzSpriteSet(input.data(), input.size());
}

TEST_F(FuzzReplayTest, EveryInputThatOnceFailedNowPasses) {
    WorkingDirectory dir;
    int replayed = 0;
    for (const fs::path& file : filesIn(fs::path(KV_FUZZ_DIR) / "regressions" / "sprite_set")) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> input = bytesOf(file);
        fuzzSpriteSet(input.data(), input.size());
        ++replayed;
    }
    const std::pair<const char*, void (*)(const std::uint8_t*, std::size_t)> texts[] = {
        {"demo", fuzzDemo}, {"settings", fuzzSettings}, {"score_table", fuzzScoreTable}};
    for (const auto& [folder, target] : texts) {
        for (const fs::path& file : filesIn(fs::path(KV_FUZZ_DIR) / "regressions" / folder)) {
            SCOPED_TRACE(file.string());
            const std::vector<std::uint8_t> input = bytesOf(file);
            target(input.data(), input.size());
            ++replayed;
        }
    }
    // Empty folders would otherwise let the test pass with nothing replayed.
    EXPECT_GT(replayed, 0);
}

TEST_F(FuzzReplayTest, TheDefaultSettingsAndAnEmptyFileReadBack) {
    const std::string defaults = defaultSettingsText();
    fuzzSettings(reinterpret_cast<const std::uint8_t*>(defaults.data()), defaults.size());
    // The empty file: a null pointer is fine here because the size is 0.
    fuzzSettings(nullptr, 0);
}

TEST_F(FuzzReplayTest, TheBenchmarkDemosReadBackAsWritten) {
    for (const fs::path& file : filesIn(fs::path(KV_BENCH_DIR) / "demos")) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> input = bytesOf(file);
        fuzzDemo(input.data(), input.size());
    }
}

}  // namespace
}  // namespace kv
