#include "core/busy_wait.h"

#include <cmath>

#include "machine/check.h"
#include "machine/key_events.h"

namespace kv {

void busyWait(double n) {
    step();
    KV_CHECK(!std::isnan(n));
    if (n < 1) {
        step();
        return;
    }
    // Far beyond any wait of the game; keeps the count in range.
    constexpr double kLongest = 1.0e15;
    waitUnits(static_cast<std::int64_t>(std::floor(n < kLongest ? n : kLongest)));
}

}  // namespace kv
