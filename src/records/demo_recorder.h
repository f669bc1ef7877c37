#pragma once
#include <ostream>

#include "machine/backend.h"
#include "records/game_start.h"

namespace kv {

// --record: writes the demo header at once and each press as it is delivered, flushed, so
// that a crash or a killed window still leaves the demo up to that moment.
class DemoRecorder final : public RunObserver {
  public:
    // A run that begins at a game of a demo of one game is written as such a demo.
    DemoRecorder(std::ostream& out, double clockSeconds, const GameStart& start = {});
    void pressDelivered(VirtualNs now, Press press) override;
    // A game started from a state given at its title (a board's ticket): a replay must too.
    void startStateSet(VirtualNs at, std::uint32_t randomState) override;
    // The run ended by terminate. Unless a recorded F1 press ended it, an F1 press is added
    // at `at`, so that a replay ends at the same dispatch point: the one in which the window
    // was closed, or the first after a frame limit was reached.
    void runTerminated(VirtualNs at);

  private:
    std::ostream& out_;
    bool quitRecorded_ = false;
};

}  // namespace kv
