#include "records/game_keeper.h"

#include "core/game_state.h"
#include "records/demo_file.h"

namespace kv {

GameKeeper::GameKeeper(double clockSeconds, const GameStart& first, Keep keep)
    : clockSeconds_(clockSeconds), start_(first), keep_(std::move(keep)) {}

void GameKeeper::pressDelivered(VirtualNs now, Press press) {
    presses_ += pressLine(now, press);
}

void GameKeeper::gameEnded() {
    const Machine& m = machine();
    KeptGame kept;
    kept.score = game.score;
    kept.level = game.level;
    kept.frames = m.frame - start_.framesBefore;
    kept.demo = demoHeader(clockSeconds_, start_) + presses_;
    keep_(kept);
}

void GameKeeper::restarted() {
    const Machine& m = machine();
    start_ = {m.now, m.frame, m.randomState};
    presses_.clear();
    // Keys pressed after the last key wait of the game before are still waiting to be read,
    // by the title: the demo gives them as presses at the very start.
    for (const TypedKey& key : m.typed)
        if (const std::optional<Press> press = pressOfText(key.text))
            presses_ += pressLine(m.now, *press);
}

}  // namespace kv
