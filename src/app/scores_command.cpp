/*
 * Prints the kept games as an aligned table and, on request, checks that each demo still replays
 * to the game its entry describes. showScores reads the entries through a ScoreFolder, builds rows
 * of text with the header as row 0, then measures the columns and writes them. For a check it
 * hands each entry to checkKeptDemo, which runs the demo in a headless session and compares what
 * an observer saw with the entry. A failed check changes the exit status but does not stop the
 * listing.
 */
#include "app/scores_command.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/run_session.h"
#include "core/game_state.h"
#include "host/headless_backend.h"
#include "machine/program.h"
#include "records/demo_file.h"
#include "records/first_game_over.h"
#include "records/score_folder.h"

namespace kv {

namespace {

// Text already at or over the width comes back uncut, which also keeps the unsigned subtraction
// from wrapping. "42" at width 5 becomes "   42" with `right`, else "42   ".
std::string padded(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

}  // namespace

DemoCheck checkKeptDemo(const ScoreEntry& entry, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {false, "the demo is missing"};
    std::ostringstream text;
    text << in.rdbuf();
    Demo demo;
    try {
        demo = parseDemo(text.str());
    } catch (const DemoError& e) {
        return {false, "the demo does not read: line " + std::to_string(e.line) + ": " + e.reason};
    }
    // Decided before any replay; the third member sets otherRules, which showScores does not count
    // as a failure.
    if (const std::optional<std::string> other = otherRules(demo, "kept"))
        return {false, *other, true};
    HeadlessBackend headless;
    const GameStart start = demo.start.value_or(GameStart{});
    FirstGameOver over(start.framesBefore);
    SessionSetup setup;
    // The setup holds bare pointers to the backend and the observer, so both must outlive
    // runSession.
    setup.backend = &headless;
    setup.replay(demo);
    setup.clockSeconds = demo.clockSeconds;
    setup.observers.push_back(&over);
    const RunOutcome outcome = runSession(setup);
    if (outcome.status != 0) return {false, "cannot replay it: " + outcome.message};
    // The observer's score, level and frames count only once `reached` is set, so this message
    // takes the score the run left in `game`.
    if (!over.reached)
        return {false, "its replay ends before a game over, at " +
                           std::to_string(std::llround(game.score)) + " points"};
    const std::string reached = std::to_string(over.score);
    if (over.score != entry.score)
        return {false, "its replay reaches " + reached + ", not " + std::to_string(entry.score)};
    if (over.level != entry.level || over.frames != entry.frames)
        return {false, "its replay reaches " + reached + " at level " + std::to_string(over.level) +
                           " after " + std::to_string(over.frames) + " frames, not level " +
                           std::to_string(entry.level) + " after " + std::to_string(entry.frames)};
    return {true, "reaches " + reached};
}

int showScores(const std::string& dir, bool check, std::ostream& out, std::ostream& err,
               const BoardColumn& board) {
    ScoreFolder folder(dir, [&err](const std::string& line) {
        err << "kelvotrane: " << line << '\n' << std::flush;
    });
    const std::optional<std::vector<ScoreEntry>> table = folder.read();
    if (!table) return 1;
    const std::vector<ScoreEntry>& entries = *table;
    if (entries.empty()) {
        out << "No games kept yet; the table of the best is kept in " << folder.tablePath() << '\n';
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"rank", "score", "level", "date"});
    // Asked once for the whole table; answers are matched to entries by index.
    const std::vector<std::string> onBoard = board ? board(entries) : std::vector<std::string>{};
    // The header cells must be added in the same order as the cells of each entry below: board,
    // demo, check.
    if (board) rows[0].push_back("board");
    rows[0].push_back("demo");
    if (check) rows[0].push_back("check");
    int status = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ScoreEntry& e = entries[i];
        const std::string path = folder.demoPath(e.demo);
        rows.push_back({std::to_string(i + 1), std::to_string(e.score), std::to_string(e.level),
                        e.date.substr(0, 16)});
        // A board answer shorter than the table gives blank cells, so that each row keeps as many
        // cells as the header.
        if (board) rows.back().push_back(i < onBoard.size() ? onBoard[i] : "");
        rows.back().push_back(path);
        if (check) {
            const DemoCheck verdict = checkKeptDemo(e, path);
            if (!verdict.reaches && !verdict.otherRules) status = 1;
            rows.back().push_back(verdict.text);
        }
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const bool number = c < 3;
            const bool last = c + 1 == row.size();
            // The last column is left unpadded, so lines do not end in blanks.
            line += last && !number ? row[c] : padded(row[c], widths[c], number);
            if (!last) line += "  ";
        }
        out << line << '\n';
    }
    out << std::flush;
    return status;
}

}  // namespace kv
