#pragma once
#include <cstdint>
#include <functional>
#include <optional>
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
    // `first`: where the run begins, as the session was set up. `speed`: the speed the game
    // is played at now, in percent; none: the demo does not say it.
    GameKeeper(double clockSeconds, const GameStart& first, Keep keep,
               std::function<double()> speed = {});

    void pressDelivered(VirtualNs now, Press press) override;
    void gameEnded() override;
    void restarted() override;
    // The game now starting was given the board's ticket `id`, whose state the machine's random
    // generator has just been set to: its demo names the ticket, and starts from that state as
    // startStateSet says once the title is left.
    void ticketTaken(std::int64_t id);
    // The game now starting starts from `randomState` (a ticket's, or a replayed run's): its
    // demo starts from there.
    void startStateSet(VirtualNs at, std::uint32_t randomState) override;

  private:
    void noteSpeed();

    double clockSeconds_;
    GameStart start_;
    std::string presses_;  // the demo's lines of the game's presses so far
    Keep keep_;
    std::function<double()> speed_;
    std::optional<double> gameSpeed_;  // the speed seen all through the game so far
    bool speedChanged_ = false;
    std::optional<std::int64_t> ticket_;
};

}  // namespace kv
