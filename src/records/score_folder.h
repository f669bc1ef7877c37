#pragma once
#include <chrono>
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
    // `say` gets each line for the user: a damaged table moved aside, a table or folder that
    // cannot be read or written, a wait for another game.
    // `lockGiveUp`: how long a lock another game holds is waited for before giving up.
    ScoreFolder(std::string dir, std::function<void(const std::string&)> say,
                std::chrono::milliseconds lockGiveUp = std::chrono::seconds(10));

    const std::string& dir() const { return dir_; }
    std::string tablePath() const { return dir_ + "/scores.txt"; }
    std::string demoPath(const std::string& name) const { return dir_ + "/demos/" + name; }

    // Keeps the game when it is among the ten best, with its demo; the place it took. What
    // games killed meanwhile left behind is swept first: temporaries not written to for a
    // minute, and demos that no line of the table names. `demoName` gets the name of the kept
    // game's demo.
    std::optional<std::size_t> keep(const KeptGame& kept, const std::string& date,
                                    std::string* demoName = nullptr);
    // The table as it is, for showing it, or nothing (said) when it cannot be read or does not
    // parse. Nothing is moved, written or made.
    std::optional<std::vector<ScoreEntry>> read();

  private:
    class Lock;
    // What reading the table found: the table (empty when there is none yet), or why not.
    struct TableRead {
        std::optional<std::vector<ScoreEntry>> table;
        int error = 0;       // it could not be read: the errno
        std::string damage;  // it was read and does not parse: where and why
    };
    TableRead readTable() const;
    // A damaged table moved aside (said); false, and said, when it could not be.
    bool moveAside(const std::string& damage);
    void sweep(const std::vector<ScoreEntry>& table);
    void cannotKeep(const std::string& reason, const std::string& advice);

    std::string dir_;
    std::function<void(const std::string&)> say_;
    std::chrono::milliseconds lockGiveUp_;
};

}  // namespace kv
