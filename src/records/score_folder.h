#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/game_keeper.h"
#include "records/score_table.h"

namespace kv {

// Where the best games of this machine are kept: $XDG_DATA_HOME/kelvotrane, by default
// ~/.local/share/kelvotrane; empty, with the reason in `why`, when neither is set.
std::string standardScoreFolder(std::string& why);

// The local date and time as the table writes it.
std::string tableDateNow();

// The folder of the table of the best games: the table (scores.txt), the lock that lets one
// game at a time change it (scores.lock) and each kept game's demo (demos/). Files are
// written whole, to a temporary beside them and renamed over; every change is made under the
// lock, on the table as it is then, so that games ending at once lose nothing.
class ScoreFolder {
  public:
    // `say` gets each line for the user: a damaged table moved aside, a folder that cannot be
    // written, a wait for another game.
    ScoreFolder(std::string dir, std::function<void(const std::string&)> say);

    const std::string& dir() const { return dir_; }
    std::string tablePath() const { return dir_ + "/scores.txt"; }
    std::string demoPath(const std::string& name) const { return dir_ + "/demos/" + name; }

    // Keeps the game when it is among the ten best, with its demo; the place it took.
    std::optional<std::size_t> keep(const KeptGame& game, const std::string& date);
    // The table as it is, for showing it. A damaged table is moved aside, as keep() does.
    std::vector<ScoreEntry> read();

  private:
    class Lock;
    // The table, or none when it is missing or was damaged and moved aside (said); nullopt
    // when it could not be moved aside.
    std::optional<std::vector<ScoreEntry>> readTable(bool mayMoveAside);
    void cannotKeep(const std::string& reason);

    std::string dir_;
    std::function<void(const std::string&)> say_;
};

}  // namespace kv
