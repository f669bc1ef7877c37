#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// How many games the table keeps.
inline constexpr std::size_t kKeptGames = 10;

// One game of the table of the best.
struct ScoreEntry {
    std::int64_t score = 0;
    std::int64_t level = 0;
    std::uint64_t frames = 0;
    std::string date;  // local time of its game over, "YYYY-MM-DD HH:MM:SS"
    std::string demo;  // the name of its demo file, in the folder of demos beside the table
    bool operator==(const ScoreEntry&) const = default;
};

// A table that cannot be read; `line` counts from 1.
struct ScoreTableError {
    int line;
    std::string reason;
};

// The table as a text file, best first, ties in the order the games were played:
//   kelvotrane-scores 1
//   # score level frames date time demo
//   12300 4 5821 2026-12-21 09:30:12 2026-12-21-093012-12300.txt
//   end
// The last line tells a whole table from one cut short. Throws ScoreTableError.
std::vector<ScoreEntry> parseScoreTable(std::string_view text);
std::string formatScoreTable(const std::vector<ScoreEntry>& entries);

// Where a game of `score` goes in the table, best first (a tie goes after the games already
// there), or nothing when it is not among the ten best.
std::optional<std::size_t> placeInTable(const std::vector<ScoreEntry>& entries, std::int64_t score);

// A name the table may give a demo: letters, digits, '-', '_' and '.', not starting with a dot,
// ending in ".txt"; never a path.
bool isDemoName(std::string_view name);
// "YYYY-MM-DD HH:MM:SS"
bool isTableDate(std::string_view date);

}  // namespace kv
