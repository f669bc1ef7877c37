#include "host/paced_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/scripted_run.h"

namespace kv {
namespace {

constexpr RealNs kMs = 1'000'000;
constexpr RealNs kFrame = 16'666'667;
constexpr RealNs kLead = 1 * kMs;
constexpr RealNs kStart = 1'000'000'000;

struct HostKey {
    RealNs at;
    std::string key;
};

// A window whose clock moves only while the game sleeps, as if the game's own work took no
// time, and whose presents begin a millisecond ahead of their grid point and end on it. Its
// grid starts `phase` after the game.
class SimulatedWindow final : public PacedBackend {
  public:
    SimulatedWindow(RealNs phase, std::vector<HostKey> keys)
        : PacedBackend(100, 50'000), phase_(phase), keys_(std::move(keys)) {}

    struct Shown {
        RealNs arrived, grid;
    };
    std::vector<Shown> shown;  // each press the game took, and the present showing it
    VirtualNs mostAhead = 0;   // how far the game ran ahead of a present's moment

  private:
    RealNs realNow() const override { return now_; }
    void lookAtHost() override {
        while (next_ < keys_.size() && keys_[next_].at <= now_) {
            pressArrived(pressByName(keys_[next_].key), keys_[next_].at);
            ++next_;
        }
    }
    void sleepUntil(RealNs until) override {
        if (next_ < keys_.size()) until = std::min(until, keys_[next_].at);
        now_ = std::max(now_, until);
    }
    bool presentWanted(const Machine& m) const override { return m.screenChanged(); }
    RealNs presentStart(const Machine&) override { return nextPresent_ - kLead; }
    RealNs nextGridPoint() const override { return nextPresent_; }
    void presentIfDue(Machine& m) override {
        if (now_ < nextPresent_ - kLead) return;
        const RealNs grid = nextPresent_ + (now_ - (nextPresent_ - kLead)) / kFrame * kFrame;
        nextPresent_ = grid + kFrame;
        if (!m.screenChanged()) return;
        m.presented();
        mostAhead = std::max(mostAhead, m.now - virtualAt(grid));
        for (const TakenPress& p : m.hostPressesTaken)
            if (m.drawings > p.drawingsWhenTaken) shown.push_back({p.arrived, grid});
        m.hostPressesTaken.clear();
    }

    RealNs phase_;
    std::vector<HostKey> keys_;
    std::size_t next_ = 0;
    RealNs now_ = kStart;
    RealNs nextPresent_ = kStart + phase_;
};

// Whatever the game is doing when a key comes (running ahead on the title, idle at the
// prompt, in the frame loop's wait), what it draws for the key is in the next present.
TEST(PacedBackendTest, APressIsShownByTheFirstPresentAfterItCame) {
    for (const RealNs phase : {0 * kMs, 1 * kMs, 2 * kMs, 3 * kMs, 4 * kMs})
        for (const RealNs early : {2 * kMs, 5 * kMs, 10 * kMs, 15 * kMs}) {
            SCOPED_TRACE("grid " + std::to_string(phase / kMs) + " ms after the game, key " +
                         std::to_string(early / kMs) + " ms before a grid point");
            const auto before = [&](int n) { return kStart + phase + n * kFrame - early; };
            SimulatedWindow window(phase, {{before(180), "Space"},
                                           {before(240), "a"},
                                           {before(300), "Left"},
                                           {before(330), "Right"},
                                           {before(400), "F1"}});
            ScriptedRun run;
            run.backend = &window;
            run.scripted = false;
            run.dataDir = KV_DATA_DIR;
            const RunResult result = runScripted(run);
            ASSERT_EQ(result.outcome.status, 0);
            ASSERT_GE(window.shown.size(), 3u);
            for (const SimulatedWindow::Shown& s : window.shown)
                EXPECT_EQ(s.grid - s.arrived, early) << "key at " << s.arrived;
            // Making up for a late key keeps the game within a refresh and a bit of the clock.
            EXPECT_LE(window.mostAhead, kFrame + 22 * kMs);
        }
}

}  // namespace
}  // namespace kv
