#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "machine/backend.h"
#include "records/game_start.h"

namespace kv {

// A game at its game over, with the demo that replays it alone from its title.
struct KeptGame {
    double score = 0;
    double level = 0;
    std::uint64_t frames = 0;  // frames the game played, the one it ended in included
    std::string demo;
};

// Watches a run for its games: where each began and the presses since, so that at every game
// over the game can be handed on, with its demo, to whatever keeps the best ones.
class GameKeeper final : public RunObserver {
  public:
    using Keep = std::function<void(const KeptGame&)>;
    // `first`: where the run begins, as the session was set up.
    GameKeeper(double clockSeconds, const GameStart& first, Keep keep);

    void pressDelivered(VirtualNs now, Press press) override;
    void gameEnded() override;
    void restarted() override;

  private:
    double clockSeconds_;
    GameStart start_;
    std::string presses_;  // the demo's lines of the game's presses so far
    Keep keep_;
};

}  // namespace kv
