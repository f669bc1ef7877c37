#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "board/client_send.h"
#include "records/score_table.h"

namespace kv::board {

// kelvotrane --board: sends what waits in the outbox (without its wait: the player asked),
// then prints the board's ten best (of its day's run when `daily`) and what the outbox still
// holds. The exit status: 1 when the board could not be reached or read.
int showBoard(const BoardLink& link, std::ostream& out, std::ostream& err, bool daily = false);

// kelvotrane --submit DEMO: the demo put in the outbox and sent at once; its answer printed.
// The exit status: 0 when the board took it, 1 when it refused it or it waits to be sent again.
int submitDemo(const BoardLink& link, const std::string& path, std::ostream& out,
               std::ostream& err);

// For kelvotrane --scores: each kept game's state on the board, from the outbox and, for the
// runs sent, the board's own answer.
std::vector<std::string> boardStatuses(const BoardLink& link,
                                       const std::vector<ScoreEntry>& entries);

}  // namespace kv::board
