#pragma once
#include <cmath>
#include <cstdint>

#include "core/game_state.h"
#include "machine/backend.h"
#include "machine/program.h"

namespace kv {

// Ends the replay of a kept game at its first game over, what comes after it being no part of
// the game, and keeps what the game reached there.
class FirstGameOver final : public RunObserver {
  public:
    explicit FirstGameOver(std::uint64_t framesBefore) : framesBefore_(framesBefore) {}
    void gameEnded() override {
        reached = true;
        score = std::llround(game.score);
        level = std::llround(game.level);
        frames = machine().frame - framesBefore_;
        throw TerminateSignal{};
    }
    bool reached = false;
    std::int64_t score = 0, level = 0;
    std::uint64_t frames = 0;

  private:
    std::uint64_t framesBefore_;
};

}  // namespace kv
