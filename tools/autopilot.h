#pragma once
#include <deque>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "machine/backend.h"

namespace kv {

// A player made of rules, for benchmarks and long tests: it reads the game state as a frame's
// wait begins and says which keys to press then. On level 1 it aims and dodges; from level 2
// on it gives its ships away, one by each way of losing one (an empty gun, a bomb, an alien),
// so that a recorded run passes through every sequence of the game.
std::vector<std::string> autopilotKeys(const GameState& g);

// What to press at a key wait: the title, the play prompt or the prompt after the melt.
inline const char* autopilotAnyKey() {
    return "Space";
}

// The rule-based player as a run's presses, for `games` whole games; then F1 at the title.
// A key wait (title, prompt, after the melt) gets a key when nothing has happened for a
// while: longer than any wait of the title's first pass, shorter than the sequences.
class Autoplayer final : public InputScript {
  public:
    explicit Autoplayer(int games) : games_(games) {}
    VirtualNs nextPressAt() const override;
    std::optional<Press> takeDuePress(VirtualNs now) override;
    void frameWaitBegins(std::uint64_t frame, VirtualNs now) override;

  private:
    static constexpr VirtualNs kIdleNs = 2'500'000'000;
    int games_;
    int played_ = 0;
    bool inGameOver_ = false;
    std::deque<std::string> queued_;
    VirtualNs lastNow_ = 0, lastFrameAt_ = 0, lastKeyAt_ = 0;
};

}  // namespace kv
