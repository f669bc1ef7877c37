/*
 * Reads one player's latest runs in a single query and turns each row into a PlayerRun.
 */
#include "board/player_runs.h"

namespace kv::board {

std::vector<PlayerRun> playerRuns(pqxx::connection_base& db, const std::string& name, int limit) {
    // The transaction only reads, so it is left to end without a commit.
    pqxx::work t(db);
    const pqxx::result r = t.exec_params(
        "SELECT id, status, score, level, frames, reason, "
        "to_char(submitted AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), live, "
        "live_reason "
        "FROM runs WHERE name = $1 ORDER BY id DESC LIMIT $2",
        name, limit);
    // Score, level and frames may be NULL and become nullopt; a NULL in another column would make
    // as<>() throw. Fields are read by position, so the SELECT's order must match the push_back
    // below.
    const auto optional = [](const pqxx::field& f) {
        return f.is_null() ? std::nullopt : std::optional<std::int64_t>(f.as<std::int64_t>());
    };
    std::vector<PlayerRun> out;
    for (const pqxx::row& row : r)
        out.push_back({row[0].as<std::int64_t>(), row[1].as<std::string>(), optional(row[2]),
                       optional(row[3]), optional(row[4]), row[5].as<std::string>(),
                       row[6].as<std::string>(), row[7].as<bool>(), row[8].as<std::string>()});
    return out;
}

}  // namespace kv::board
