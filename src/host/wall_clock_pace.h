#pragma once
#include <cmath>
#include <cstdint>

#include "machine/costs.h"

namespace kv {

// Relates virtual time to the wall clock at a chosen speed. Deadlines are absolute: virtual
// time v is due at t0 + (v - v0) / speed, so rounding never accumulates into drift.
class WallClockPace {
  public:
    // Lagging further behind than this, the game goes on from now instead of rushing.
    static constexpr RealNs kLagLimitNs = 150'000'000;

    explicit WallClockPace(double speedPercent) : realPerVirtual_(100.0 / speedPercent) {}

    bool anchored() const { return anchored_; }
    void anchor(VirtualNs v, RealNs t) {
        anchored_ = true;
        v0_ = v;
        t0_ = t;
    }
    // Anchors at the first call, and again when the game at v lags more than the limit
    // behind t (a stall, a pause, a slow host): then it goes on from now, never in a burst.
    void keepUp(VirtualNs v, RealNs t) {
        if (!anchored_ || t - realAt(v) > kLagLimitNs) anchor(v, t);
    }
    // The host stood still for `span` (a hidden page): every deadline moves on by as much.
    void shift(RealNs span) { t0_ += span; }
    RealNs realAt(VirtualNs v) const {
        return t0_ + std::llround(static_cast<double>(v - v0_) * realPerVirtual_);
    }
    VirtualNs virtualAt(RealNs t) const {
        return v0_ + std::llround(static_cast<double>(t - t0_) / realPerVirtual_);
    }

  private:
    double realPerVirtual_;
    bool anchored_ = false;
    VirtualNs v0_ = 0;
    RealNs t0_ = 0;
};

}  // namespace kv
