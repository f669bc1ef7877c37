#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace kv {

// Magnitude of one frequency in a Hann-windowed stretch, scaled so that a sine of amplitude
// a reads a.
inline double magnitude(const std::vector<float>& x, std::size_t from, std::size_t count, double hz,
                        double rate) {
    double re = 0, im = 0, windowSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count - 1));
        const double a = 2 * std::numbers::pi * hz * i / rate;
        re += w * x[from + i] * std::cos(a);
        im += w * x[from + i] * std::sin(a);
        windowSum += w;
    }
    return 2 * std::hypot(re, im) / windowSum;
}

// Where a frequency sets in: the first centre, from `from` on in steps of half a millisecond,
// of a 10 ms window in which it reads above `threshold`; `to` when none up to there does.
inline std::size_t firstLoud(const std::vector<float>& x, double hz, double rate, std::size_t from,
                             std::size_t to, double threshold) {
    const auto half = static_cast<std::size_t>(rate * 0.005);
    const auto step = static_cast<std::size_t>(rate * 0.0005);
    for (std::size_t c = std::max(from, half); c < to && c + half <= x.size(); c += step)
        if (magnitude(x, c - half, 2 * half, hz, rate) > threshold) return c;
    return to;
}

}  // namespace kv
