// Plays whole games by itself, headless, and writes the demo of the run: the demos the
// benchmarks replay are made with it.
//   autoplay DATA_DIR OUT.demo [GAMES]
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>

#include "autopilot.h"
#include "core/game_state.h"
#include "platform/machine.h"
#include "testing/scripted_run.h"

namespace kv {
namespace {

// A key wait (title, prompt, after the melt) gets a key when nothing has happened for this
// long: longer than any wait of the title's first pass, shorter than the sequences.
constexpr VirtualNs kIdleNs = 2'500'000'000;

class Autoplayer final : public InputScript {
  public:
    explicit Autoplayer(int games) : games_(games) {}
    VirtualNs nextPressAt() const override {
        if (!queued_.empty()) return lastNow_;
        return std::max(lastFrameAt_, lastKeyAt_) + kIdleNs;
    }
    std::optional<Press> takeDuePress(VirtualNs now) override {
        lastNow_ = now;
        if (game.gameOverColor > 0) inGameOver_ = true;
        if (inGameOver_ && game.gameOverColor == 0) {
            inGameOver_ = false;  // restarted
            if (++played_ >= games_) queued_.push_back("F1");
        }
        if (queued_.empty() && now >= std::max(lastFrameAt_, lastKeyAt_) + kIdleNs) {
            lastKeyAt_ = now;
            queued_.push_back(autopilotAnyKey());
        }
        if (queued_.empty()) return std::nullopt;
        const Press press = pressByName(queued_.front());
        queued_.pop_front();
        return press;
    }
    void frameWaitBegins(std::uint64_t, VirtualNs now) override {
        lastFrameAt_ = lastNow_ = now;
        for (std::string& key : autopilotKeys(game)) queued_.push_back(std::move(key));
    }

  private:
    int games_;
    int played_ = 0;
    bool inGameOver_ = false;
    std::deque<std::string> queued_;
    VirtualNs lastNow_ = 0, lastFrameAt_ = 0, lastKeyAt_ = 0;
};

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: autoplay DATA_DIR OUT.demo [GAMES]\n");
        return 2;
    }
    kv::Autoplayer player(argc > 3 ? std::atoi(argv[3]) : 1);
    kv::ScriptedRun run;
    run.dataDir = argv[1];
    run.inputs = &player;
    run.record = true;
    run.clockSeconds = 36000;
    run.frames = 200000;  // a safety net: a game that never ends
    const kv::RunResult r = kv::runScripted(run);
    if (r.outcome.status != 0) {
        std::fprintf(stderr, "autoplay: %s\n", r.outcome.message.c_str());
        return 1;
    }
    std::ofstream out(argv[2]);
    out << r.demo;
    if (!out.flush()) {
        std::fprintf(stderr, "autoplay: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("autoplay: %llu frames, score %.0f, level %.0f\n",
                static_cast<unsigned long long>(r.frames), r.state.score, r.state.level);
    return 0;
}
