#pragma once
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

}  // namespace kv
