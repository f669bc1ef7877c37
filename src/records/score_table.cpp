#include "records/score_table.h"

#include <algorithm>
#include <charconv>

#include "records/text_words.h"

namespace kv {

namespace {

constexpr std::string_view kTableMagic = "kelvotrane-scores 1";
constexpr std::string_view kTableEnd = "end";
// Far beyond any game, and well inside what a float holds exactly as a whole number.
constexpr std::int64_t kMaxScore = 1'000'000'000;
constexpr std::int64_t kMaxLevel = 1'000'000;
constexpr std::uint64_t kMaxFrames = 1ULL << 53;
// Counts the whole name, ".txt" included.
constexpr std::size_t kMaxDemoName = 100;

// The first character must be a digit because from_chars would accept a minus sign for the signed
// types. Trailing characters fail the `end` test ("12x"), and a number too big for T fails through
// `ec`.
template <class T>
bool wholeNumber(std::string_view text, T max, T& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && out <= max;
}

// Does not check the length: the caller makes sure that `from + count` stays within the text.
bool digitsIn(std::string_view text, std::size_t from, std::size_t count, int lo, int hi) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return value >= lo && value <= hi;
}

ScoreEntry parseEntry(const std::vector<std::string_view>& w) {
    if (w.size() != 6) throw ScoreTableError{0, "expected 'SCORE LEVEL FRAMES DATE TIME DEMO'"};
    ScoreEntry e;
    if (!wholeNumber(w[0], kMaxScore, e.score))
        throw ScoreTableError{0, "the score '" + std::string(w[0]) + "' is not a whole number"};
    if (!wholeNumber(w[1], kMaxLevel, e.level) || e.level < 1)
        throw ScoreTableError{0, "the level '" + std::string(w[1]) + "' is not a level"};
    if (!wholeNumber(w[2], kMaxFrames, e.frames) || e.frames < 1)
        throw ScoreTableError{0, "the frames '" + std::string(w[2]) + "' are not a count"};
    // The date holds a space, so it arrives as two words and is joined again; that is why a line
    // has six words for five fields.
    e.date = std::string(w[3]) + " " + std::string(w[4]);
    if (!isTableDate(e.date))
        throw ScoreTableError{0, "'" + e.date + "' is not a date and time (YYYY-MM-DD HH:MM:SS)"};
    if (!isDemoName(w[5]))
        throw ScoreTableError{0, "'" + std::string(w[5]) + "' is not the name of a kept demo"};
    e.demo = std::string(w[5]);
    return e;
}

}  // namespace

bool isDemoName(std::string_view name) {
    // Five characters are the least: one and ".txt". With no '/' allowed and no dot in front, a
    // name from an edited table cannot lead out of the folder of demos.
    if (name.size() < 5 || name.size() > kMaxDemoName || name[0] == '.') return false;
    if (name.substr(name.size() - 4) != ".txt") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

bool isTableDate(std::string_view d) {
    // The size is tested first, which makes the fixed positions after it valid to read. Each field
    // is checked by itself, not the day against its month, and second 60 allows for a leap second.
    return d.size() == 19 && d[4] == '-' && d[7] == '-' && d[10] == ' ' && d[13] == ':' &&
           d[16] == ':' && digitsIn(d, 0, 4, 0, 9999) && digitsIn(d, 5, 2, 1, 12) &&
           digitsIn(d, 8, 2, 1, 31) && digitsIn(d, 11, 2, 0, 23) && digitsIn(d, 14, 2, 0, 59) &&
           digitsIn(d, 17, 2, 0, 60);
}

std::vector<ScoreEntry> parseScoreTable(std::string_view text) {
    std::vector<ScoreEntry> entries;
    int lineNo = 0;
    bool ended = false;
    while (!text.empty()) {
        const std::string_view line = takeLine(text);
        ++lineNo;
        try {
            if (lineNo == 1) {
                if (line != kTableMagic)
                    throw ScoreTableError{0, "not a table of best games: the first line must be '" +
                                                 std::string(kTableMagic) + "'"};
                continue;
            }
            const std::vector<std::string_view> w = words(line);
            // Blank lines and comments are skipped before the check for `ended`, so they may
            // follow "end".
            if (w.empty() || w[0][0] == '#') continue;
            if (ended) throw ScoreTableError{0, "a line after the table's 'end'"};
            if (w.size() == 1 && w[0] == kTableEnd) {
                ended = true;
                continue;
            }
            // Ten games are accepted; the line of an eleventh is the error.
            if (entries.size() == kKeptGames)
                throw ScoreTableError{0, "more than " + std::to_string(kKeptGames) + " games"};
            ScoreEntry e = parseEntry(w);
            // Each game needs a demo of its own, because dropping a game from the table deletes
            // its file.
            for (const ScoreEntry& other : entries)
                if (other.demo == e.demo)
                    throw ScoreTableError{0, "the demo " + e.demo + " is named twice"};
            entries.push_back(std::move(e));
        } catch (ScoreTableError& e) {
            // Caught by reference, so `throw;` passes on the same error with the number filled in.
            e.line = lineNo;
            throw;
        }
    }
    if (lineNo == 0) throw ScoreTableError{1, "the file is empty"};
    if (!ended) throw ScoreTableError{lineNo + 1, "cut short: the last line, 'end', is missing"};
    // Best first; an edited score moves its game, and ties stay in the order they were played.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
    return entries;
}

std::string formatScoreTable(const std::vector<ScoreEntry>& entries) {
    std::string text = std::string(kTableMagic) + "\n# score level frames date time demo\n";
    for (const ScoreEntry& e : entries)
        text += std::to_string(e.score) + ' ' + std::to_string(e.level) + ' ' +
                std::to_string(e.frames) + ' ' + e.date + ' ' + e.demo + '\n';
    text += std::string(kTableEnd) + '\n';
    return text;
}

std::optional<std::size_t> placeInTable(const std::vector<ScoreEntry>& entries,
                                        std::int64_t score) {
    // Counts the games that score at least as much, so the entries must be sorted best first. With
    // 500, 300 and 200, a score of 300 gets place 2, behind its equal. Ten games that all score as
    // much give 10, which is off the table.
    std::size_t place = 0;
    while (place < entries.size() && entries[place].score >= score) ++place;
    if (place >= kKeptGames) return std::nullopt;
    return place;
}

}  // namespace kv
