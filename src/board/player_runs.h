#pragma once
#include <cstdint>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace kv::board {

// One run of a player's, for the board page's list of them.
struct PlayerRun {
    std::int64_t id = 0;
    std::string status;
    std::optional<std::int64_t> score, level, frames;
    std::string reason, submitted;
    bool live = false;
    std::string liveReason;  // why a verified run is not live
};

// The latest `limit` runs under `name`, newest first; none for a name not on the board.
std::vector<PlayerRun> playerRuns(pqxx::connection_base& db, const std::string& name, int limit);

}  // namespace kv::board
