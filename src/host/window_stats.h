#pragma once
#include <string>
#include <vector>

#include "host/wall_clock_pace.h"

namespace kv {

// The figures of --stats for a windowed run: its presents, how late each came after its point
// on the refresh grid, the delay from a key event to the first present after the game took
// it, and the process's CPU time.
class WindowStats {
  public:
    WindowStats(RealNs start, RealNs cpuStart) : start_(start), cpuStart_(cpuStart) {}
    void presented(RealNs gridPoint, RealNs done) { lateness_.push_back(done - gridPoint); }
    void keyToPicture(RealNs delay) { keyDelays_.push_back(delay); }
    // "stats: R s real, P presents, lateness p50 A ms p99 B ms, key-to-picture mean M ms max
    // N ms over K presses, CPU C %"
    std::string line(RealNs now, RealNs cpuNow) const;

  private:
    RealNs start_, cpuStart_;
    std::vector<RealNs> lateness_;
    std::vector<RealNs> keyDelays_;
};

}  // namespace kv
