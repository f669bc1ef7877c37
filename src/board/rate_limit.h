#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kv::board {

// A token bucket per key (an address, a name): `perSecond` refill, up to `burst` at once.
// A rate of 0 lets everything through.
class RateLimit {
  public:
    RateLimit(double perSecond, double burst) : rate_(perSecond), burst_(burst) {}
    // Nothing when the request may go on, else the seconds until it may.
    std::optional<double> take(const std::string& key);

  private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    double rate_, burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kv::board
