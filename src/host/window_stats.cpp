/*
 * Turns the run's recorded lateness and key delays into the one text line of statistics. The
 * samples are whole nanoseconds kept in arrival order, so the percentiles are worked out on a
 * sorted copy when the line is asked for.
 */
#include "host/window_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace kv {

namespace {

double ms(double ns) {
    return ns / 1e6;
}

// The nearest-rank percentile; 0 for no samples.
double percentile(std::vector<RealNs> samples, double p) {
    // Index 0 below needs at least one sample.
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // With 5 samples, p 50 gives 2.5, rounded up to rank 3, so index 2 is read. The clamp keeps p
    // 0 from giving rank 0.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * samples.size()));
    return static_cast<double>(samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1]);
}

}  // namespace

std::string WindowStats::line(RealNs now, RealNs cpuNow) const {
    const double real = static_cast<double>(now - start_);
    const double cpu = static_cast<double>(cpuNow - cpuStart_);
    const double keyMean = keyDelays_.empty()
                               ? 0
                               : static_cast<double>(std::accumulate(keyDelays_.begin(),
                                                                     keyDelays_.end(), RealNs{0})) /
                                     static_cast<double>(keyDelays_.size());
    const double keyMax =
        keyDelays_.empty()
            ? 0
            : static_cast<double>(*std::max_element(keyDelays_.begin(), keyDelays_.end()));
    char text[300];
    // A line longer than the buffer is cut short, not overrun. With no real time elapsed, the CPU
    // share prints as 0.
    std::snprintf(text, sizeof text,
                  "stats: %.3f s real, %zu presents, lateness p50 %.3f ms p99 %.3f ms, "
                  "key-to-picture mean %.3f ms max %.3f ms over %zu presses, CPU %.2f %%",
                  real / 1e9, lateness_.size(), ms(percentile(lateness_, 50)),
                  ms(percentile(lateness_, 99)), ms(keyMean), ms(keyMax), keyDelays_.size(),
                  real > 0 ? 100 * cpu / real : 0.0);
    return text;
}

}  // namespace kv
