#pragma once
#include <cmath>
#include <cstdint>

#include "core/game_state.h"
#include "machine/backend.h"
#include "machine/program.h"

namespace kv {

// Ends the replay of a kept game at its first game over, what comes after it being no part of
// the game, and keeps what the game reached there; the game's virtual length counts from
// `startedAt`, the moment it began.
class FirstGameOver final : public RunObserver {
  public:
    explicit FirstGameOver(std::uint64_t framesBefore, VirtualNs startedAt = 0)
        : framesBefore_(framesBefore), startedAt_(startedAt) {}
    void gameEnded() override {
        reached = true;
        gameNs = machine().now - startedAt_;
        score = std::llround(game.score);
        level = std::llround(game.level);
        frames = machine().frame - framesBefore_;
        throw TerminateSignal{};
    }
    bool reached = false;
    std::int64_t score = 0, level = 0;
    std::uint64_t frames = 0;
    VirtualNs gameNs = 0;

  private:
    std::uint64_t framesBefore_;
    VirtualNs startedAt_;
};

}  // namespace kv
