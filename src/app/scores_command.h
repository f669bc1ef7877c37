#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "records/score_table.h"

namespace kv {

// Whether a kept demo replays to its game: one word of verdict and the text for the user.
struct DemoCheck {
    bool reaches = false;
    std::string text;
    // Kept by other rules than this game's: not replayed, since it may play out otherwise.
    bool otherRules = false;
};

// Replays the demo at `path` headless to its first game over and compares that with the
// table's entry.
DemoCheck checkKeptDemo(const ScoreEntry& entry, const std::string& path);

// kelvotrane --scores [--check]: the table in the folder `dir`, aligned for a terminal; with
// `check`, each kept demo replayed. Returns the exit status: 1 when the table cannot be read
// or does not parse (said on `err`), or a demo does not reach its game.
// `board`, when set, gives each kept game's state on the shared board, for a column of its own.
using BoardColumn = std::function<std::vector<std::string>(const std::vector<ScoreEntry>&)>;
int showScores(const std::string& dir, bool check, std::ostream& out, std::ostream& err,
               const BoardColumn& board = {});

}  // namespace kv
