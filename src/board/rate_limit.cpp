#include "board/rate_limit.h"

#include <algorithm>
#include <iterator>

namespace kv::board {

std::optional<double> RateLimit::take(const std::string& key) {
    if (rate_ <= 0) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Full buckets are as good as none: drop them so that a crowd of addresses cannot grow the
    // table without end.
    if (buckets_.size() > 100000)
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double idle = std::chrono::duration<double>(now - it->second.at).count();
            it = it->second.tokens + idle * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh) {
        const double idle = std::chrono::duration<double>(now - b.at).count();
        b.tokens = std::min(burst_, b.tokens + idle * rate_);
        b.at = now;
    }
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return std::nullopt;
    }
    return (1 - b.tokens) / rate_;
}

}  // namespace kv::board
