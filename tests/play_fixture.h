#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/game_state.h"
#include "data_dir_fixture.h"
#include "input/press_script.h"
#include "sprites/image_layout.h"
#include "sprites/sprite_set.h"
#include "testing/scripted_run.h"

namespace kv {

// A press made at the first dispatch point at which `when` holds; `when` is asked once at
// every dispatch point until then, so it can also count dispatch points.
struct ConditionPress {
    std::function<bool()> when;
    std::string key;
};

// Timed and frame presses as a demo has them, plus presses on conditions of the state.
class PlayScript final : public InputScript {
  public:
    PlayScript(std::vector<ScriptedPress> timed, std::vector<ConditionPress> conditions)
        : timed_(std::move(timed)),
          conditions_(std::move(conditions)),
          fired_(conditions_.size(), false) {}

    VirtualNs nextPressAt() const override {
        // Conditions are watched at every dispatch point while frames go on; at a key wait
        // long after the last frame they are given up, so the wait can end the run.
        const bool watching =
            !queued_.empty() || (unfired() && lastNow_ - lastFrameAt_ < kGiveUpNs);
        return watching ? lastNow_ : timed_.nextPressAt();
    }
    std::optional<Press> takeDuePress(VirtualNs now) override {
        if (std::optional<Press> timed = timed_.takeDuePress(now)) return timed;
        if (now != lastNow_ || !evaluated_) {
            lastNow_ = now;
            evaluated_ = true;
            for (std::size_t i = 0; i < conditions_.size(); ++i) {
                if (!fired_[i] && conditions_[i].when()) {
                    fired_[i] = true;
                    ++firedCount_;
                    queued_.push_back(pressByName(conditions_[i].key));
                }
            }
        }
        if (queued_.empty()) return std::nullopt;
        const Press press = queued_.front();
        queued_.pop_front();
        return press;
    }
    void frameWaitBegins(std::uint64_t frame, VirtualNs now) override {
        lastFrameAt_ = now;
        timed_.frameWaitBegins(frame, now);
    }

  private:
    static constexpr VirtualNs kGiveUpNs = 60'000'000'000;
    bool unfired() const { return firedCount_ < conditions_.size(); }

    PressScript timed_;
    std::vector<ConditionPress> conditions_;
    std::vector<bool> fired_;
    std::size_t firedCount_ = 0;
    std::deque<Press> queued_;
    VirtualNs lastNow_ = 0;
    VirtualNs lastFrameAt_ = 0;
    bool evaluated_ = false;
};

// Changes to the game state made as a frame begins: how a test sets up a position that play
// would take long to reach.
class FrameHooks final : public RunObserver {
  public:
    void at(std::uint64_t frame, std::function<void(GameState&)> change) {
        hooks_.insert({frame, std::move(change)});
    }
    void frameBegins(std::uint64_t frame) override {
        auto [from, to] = hooks_.equal_range(frame);
        for (auto it = from; it != to; ++it) it->second(game);
    }

  private:
    std::multimap<std::uint64_t, std::function<void(GameState&)>> hooks_;
};

// Records the game state and the virtual time at the end of every frame.
class FrameLog final : public RunObserver {
  public:
    struct Entry {
        std::uint64_t frame;
        VirtualNs endsAt;
        GameState state;
    };
    void frameEnds(std::uint64_t frame) override {
        entries.push_back({frame, machine().now, game});
    }
    // The state at the end of frame n.
    const GameState& after(std::uint64_t n) const {
        for (const Entry& e : entries)
            if (e.frame == n) return e.state;
        ADD_FAILURE() << "frame " << n << " did not end";
        return entries.back().state;
    }
    VirtualNs endOf(std::uint64_t n) const {
        for (const Entry& e : entries)
            if (e.frame == n) return e.endsAt;
        ADD_FAILURE() << "frame " << n << " did not end";
        return 0;
    }
    std::vector<Entry> entries;
};

// A game started with two keys at program start, played headless: the frames are counted
// from 1 (frame 1 is the first pass of the frame loop).
struct Play {
    std::vector<ScriptedPress> presses;
    std::vector<ConditionPress> conditions;
    FrameHooks hooks;
    FrameLog log;
    std::uint64_t frames = 0;  // end at the start of frames + 1; 0: no limit

    RunResult run() {
        std::vector<ScriptedPress> all{pressAtUnits(0, "Space"), pressAtUnits(0, "Space")};
        all.insert(all.end(), presses.begin(), presses.end());
        PlayScript script(all, conditions);
        ScriptedRun r;
        r.inputs = &script;
        r.frames = frames;
        r.dataDir = KV_DATA_DIR;
        r.observers = {&hooks, &log};
        RunResult result = runScripted(r);
        EXPECT_EQ(result.outcome.status, 0) << result.outcome.message;
        return result;
    }
};

// Parks every alien but row 1, column 1 and puts a shot on it, so the frame's formation
// update clears the wave.
inline void lastAlienShot(GameState& g) {
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 9; ++c) g.alienX[r][c] = -50;
    g.alienX[1][1] = 30;
    g.kills = 26;
    g.shotsFired = 1;
    g.shotX[1] = 30;
    g.shotY[1] = g.rowY[1] + 1;
}

// A bomb that reaches the ship in this frame's bomb update.
inline void bombOnShip(GameState& g) {
    g.bombX[1] = g.shipX;
    g.bombY[1] = g.shipY - 8;
}

// The last ship, and a bomb about to reach it.
inline void lastShipBombed(GameState& g) {
    g.shipsLeft = 0;
    bombOnShip(g);
}

inline std::uint8_t pixelOf(const RunResult& r, int x, int y) {
    return r.pixels[static_cast<std::size_t>(y) * kScreenWidth + x];
}

// The sets are cleared with the run's end; load them again to compare pictures.
struct Pictures {
    Pictures() {
        WorkingDirectory here{std::filesystem::path(KV_DATA_DIR)};
        loadAllSpriteSets();
    }
    ~Pictures() { clearSpriteSets(); }
};

// True when the image's pixels stand on the screen with their top-left corner at (x, y).
inline bool imageAt(const RunResult& r, std::span<const std::int16_t> image, int x, int y) {
    for (int row = 0; row < image[1]; ++row)
        for (int col = 0; col < image[0]; ++col)
            if (pixelOf(r, x + col, y + row) != imagePixel(image, col, row)) return false;
    return true;
}

}  // namespace kv
