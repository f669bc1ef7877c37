#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/scores_command.h"
#include "autopilot.h"
#include "core/game_state.h"
#include "data_dir_fixture.h"
#include "records/score_table.h"
#include "window_fixture.h"

namespace kv {
namespace {

// The game state of one trace line: the fields come in their fixed order, each after its
// name, as numbers or lists of numbers.
bool stateOfTraceLine(const std::string& line, GameState& g) {
    bool ok = true;
    forEachField(g, [&](const char* name, const float* values, int rows, int columns) {
        const std::size_t at = line.find(std::string("\"") + name + "\":");
        if (at == std::string::npos) {
            ok = false;
            return;
        }
        const char* p = line.c_str() + at + std::char_traits<char>::length(name) + 3;
        float* out = const_cast<float*>(values);
        for (int i = 0; i < rows * columns; ++i) {
            while (*p == '[' || *p == ']' || *p == ',') ++p;
            char* end = nullptr;
            out[i] = std::strtof(p, &end);
            if (end == p) ok = false;
            p = end;
        }
    });
    return ok;
}

// The temporary name an output file is written under while the run goes on, in `folder`;
// empty until it exists.
std::string writingOf(const std::string& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("." + name + ".", 0) == 0) return entry.path().string();
    }
    return {};
}

// What the watcher saw of the game, frame by frame.
struct Seen {
    bool wave2 = false, bonus = false, shipLost = false, gameOver = false, restarted = false;
    bool inGameOver = false, anyFrame = false;
    float scoreBeforeWave2 = 0;
    std::string games;  // the most kills of each game, for a failure's report
    float mostKills = 0;
};

// A whole game in the real window, played by the rule-based player through real key events:
// it reads the trace the game writes as its frames end and presses what it would press.
TEST_F(WindowTest, AWholeGameIsPlayedWithRealKeysFromTitleToRestart) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Environment env({"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy",
                     "ASAN_OPTIONS=detect_leaks=0", "XDG_DATA_HOME=" + file("data")});
    Child game(startProcess(KV_GAME_BINARY,
                            {"--trace", file("trace.jsonl"), "--record", file("demo.txt")},
                            KV_DATA_DIR, file("game.out"), file("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    ASSERT_FALSE(focusGameWindow(env).empty()) << readWhole(file("game.err"));

    const auto press = [&](const std::vector<std::string>& keys) {
        std::vector<std::string> args{"key"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_TRUE(xdotool(env, args).has_value());
    };
    std::ifstream trace;
    const auto writingName = [&](const std::string& name) {
        return writingOf(file("").substr(0, file("").size() - 1), name);
    };
    std::string pending, line;
    GameState g{}, last{};
    Seen seen;
    auto lastFrameAt = std::chrono::steady_clock::now(), lastKeyAt = lastFrameAt;
    const auto deadline = lastFrameAt + std::chrono::minutes(6);
    bool quit = false;
    while (game.running() && std::chrono::steady_clock::now() < deadline) {
        // Outputs are written under a temporary name and renamed when the run ends.
        if (!trace.is_open()) trace.open(writingName("trace.jsonl"));
        bool newFrame = false;
        if (trace.is_open()) {
            trace.clear();
            for (char c; trace.get(c);) {
                if (c != '\n') {
                    pending += c;
                    continue;
                }
                line.swap(pending);
                pending.clear();
                last = g;
                ASSERT_TRUE(stateOfTraceLine(line, g)) << line;
                newFrame = seen.anyFrame = true;
                if (g.level == 2 && !seen.wave2) {
                    seen.wave2 = true;
                    seen.bonus = g.score > last.score + 100;
                }
                if (g.shipsLeft < last.shipsLeft && g.level == last.level) seen.shipLost = true;
                seen.mostKills = std::max(seen.mostKills, g.level * 100 + g.kills);
                if (seen.inGameOver && g.score == 0 && g.level == 1 && g.fuel > 1990) {
                    seen.inGameOver = false;
                    seen.restarted = true;
                    seen.games += std::to_string(static_cast<int>(seen.mostKills)) + " ";
                    seen.mostKills = 0;
                }
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (newFrame) {
            lastFrameAt = now;
            // A game that ended before it cleared a wave is followed by another.
            if (seen.restarted && seen.wave2 && !quit) {
                press({"F1"});
                quit = true;
            } else if (!quit && !seen.wave2) {
                // Once a wave is cleared, the player lets go: the aliens and bombs take its
                // ships within seconds, where its play could last waves longer.
                const std::vector<std::string> keys = autopilotKeys(g);
                if (!keys.empty()) press(keys);
            }
        } else if (now - std::max(lastFrameAt, lastKeyAt) > 2500ms && !quit) {
            // The title, the play prompt, the prompt after the melt.
            // The last ship lost and no frame since: the game over (not the first title).
            if (seen.anyFrame && g.shipsLeft == 0) seen.gameOver = seen.inGameOver = true;
            press({"space"});
            lastKeyAt = now;
        }
        std::this_thread::sleep_for(2ms);
    }
    const std::optional<int> status = game.exitWithin(10000ms);
    ASSERT_TRUE(status.has_value()) << "the game did not end";
    EXPECT_EQ(*status, 0) << readWhole(file("game.err"));
    EXPECT_TRUE(seen.wave2) << "a wave cleared; level * 100 + kills at best, game by game: "
                            << seen.games << seen.mostKills;
    EXPECT_TRUE(seen.bonus) << "its fuel bonus paid";
    EXPECT_TRUE(seen.shipLost) << "a ship lost and play going on";
    EXPECT_TRUE(seen.gameOver && seen.restarted) << "game over, melt and restart";
    EXPECT_TRUE(quit) << "ended by F1";

    // Each game that reached its game over is kept, and its demo replays it headless.
    const std::string kept = file("data/kelvotrane");
    const std::vector<ScoreEntry> table = parseScoreTable(readWhole(kept + "/scores.txt"));
    EXPECT_FALSE(table.empty());
    WorkingDirectory data(KV_DATA_DIR);
    for (const ScoreEntry& e : table) {
        const DemoCheck check = checkKeptDemo(e, kept + "/demos/" + e.demo);
        EXPECT_TRUE(check.reaches) << e.demo << ": " << check.text;
    }
}

}  // namespace
}  // namespace kv
