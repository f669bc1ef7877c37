#include "records/game_keeper.h"

#include <cmath>

#include "core/game_state.h"
#include "records/demo_file.h"

namespace kv {

GameKeeper::GameKeeper(double clockSeconds, const GameStart& first, Keep keep,
                       std::function<double()> speed)
    : clockSeconds_(clockSeconds), start_(first), keep_(std::move(keep)), speed_(std::move(speed)) {
    noteSpeed();
}

void GameKeeper::noteSpeed() {
    if (!speed_) return;
    const double now = speed_();
    if (gameSpeed_ && *gameSpeed_ != now) speedChanged_ = true;
    gameSpeed_ = now;
}

void GameKeeper::pressDelivered(VirtualNs now, Press press) {
    noteSpeed();
    presses_ += pressLine(now, press);
}

void GameKeeper::ticketTaken(std::int64_t id) {
    ticket_ = id;
}

void GameKeeper::startStateSet(VirtualNs /*at*/, std::uint32_t randomState) {
    start_.randomState = randomState;
}

void GameKeeper::gameEnded() {
    const Machine& m = machine();
    KeptGame kept;
    kept.score = game.score;
    kept.level = game.level;
    kept.frames = m.frame - start_.framesBefore;
    noteSpeed();
    // A speed that changed during the game, or one not whole, is not said.
    std::optional<int> speed;
    if (gameSpeed_ && !speedChanged_ && *gameSpeed_ == std::round(*gameSpeed_))
        speed = static_cast<int>(*gameSpeed_);
    kept.demo = demoHeader(clockSeconds_, start_) + demoPlayLines(speed, ticket_) + presses_;
    keep_(kept);
}

void GameKeeper::restarted() {
    const Machine& m = machine();
    start_ = {m.now, m.frame, m.randomState};
    presses_.clear();
    ticket_.reset();
    gameSpeed_.reset();
    speedChanged_ = false;
    noteSpeed();
    // Keys pressed after the last key wait of the game before are still waiting to be read,
    // by the title: the demo gives them as presses at the very start.
    for (const TypedKey& key : m.typed)
        if (const std::optional<Press> press = pressOfText(key.text))
            presses_ += pressLine(m.now, *press);
}

}  // namespace kv
