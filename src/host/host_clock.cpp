/*
 * Derives the time of day from local calendar fields, then restores the fraction of a second they
 * lack.
 */
#include "host/host_clock.h"

#include <chrono>
#include <ctime>

namespace kv {

double hostClockSeconds() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return 0;
    const auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
    const double fraction = std::chrono::duration<double>(sinceSecond).count();
    // For example, 01:02:03.5 gives 3600 + 120 + 3 + 0.5 = 3723.5.
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

}  // namespace kv
