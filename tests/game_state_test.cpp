/*
 * Checks the visitor that names the fields of the game state, and at(), which turns a real index
 * into an array element or stops the program.
 */
#include "core/game_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace kv {
namespace {

TEST(GameStateTest, EveryFieldIsVisitedOnceUnderItsOwnName) {
    GameState g{};
    std::set<std::string> names;
    std::size_t floats = 0;
    forEachField(g, [&](const char* name, const float*, int rows, int columns) {
        EXPECT_TRUE(names.insert(name).second) << name;
        // An array counts as rows * columns floats, so the sum can be held against the size of the
        // whole record.
        floats += static_cast<std::size_t>(rows) * columns;
    });
    // A field added to the record but not to the visitor would be missing from every dump.
    EXPECT_EQ(floats * sizeof(float), sizeof(GameState));
}

TEST(GameStateTest, IndicesFromRealsRoundToTheNearestElement) {
    float values[5] = {10, 11, 12, 13, 14};
    const struct {
        float index;
        float element;
    } cases[] = {{0, 10}, {2, 12}, {1.6f, 12}, {3.4f, 13}, {-0.4f, 10}, {4.49f, 14}};
    // The outermost cases still round inward: -0.4 to element 0 and 4.49 to element 4, while 4.6
    // below rounds to 5.
    for (const auto& c : cases) EXPECT_EQ(at(values, c.index), c.element) << c.index;
}

TEST(GameStateDeathTest, AnIndexOutsideTheArrayStopsTheProgram) {
    float values[5] = {};
    for (float bad : {5.0f, 4.6f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_DEATH(at(values, bad) = 1, "internal check failed") << bad;
}

}  // namespace
}  // namespace kv
