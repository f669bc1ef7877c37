#include "records/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace kv {

namespace {

constexpr std::size_t kLongestEchoed = 40;
// Longer names are surely not a slip of a known one; the work is bounded too.
constexpr std::size_t kLongestCompared = 64;

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestName(std::string_view name, const std::vector<std::string_view>& known) {
    if (name.empty() || name.size() > kLongestCompared) return {};
    // Near enough: about a third of the name wrong at most, and never all of the known one.
    const std::size_t allowed = std::max<std::size_t>(1, (name.size() + 1) / 3);
    std::string_view best;
    std::size_t bestDistance = allowed + 1;
    for (std::string_view k : known) {
        const std::size_t d = distance(name, k);
        if (d < bestDistance && d < k.size()) {
            best = k;
            bestDistance = d;
        }
    }
    return std::string(best);
}

std::string echoedName(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, kLongestEchoed))
        out += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
    if (name.size() > kLongestEchoed) out += "...";
    return out;
}

}  // namespace kv
