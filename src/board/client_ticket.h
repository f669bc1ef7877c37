#pragma once
#include "board/client_send.h"
#include "machine/backend.h"
#include "records/game_keeper.h"

namespace kv::board {

// The longest a game leaving its title waits for a ticket: too short for a player to notice.
inline constexpr long kTicketWaitMs = 200;

// Watches a run played for a board: as each game leaves its title it asks the board for a
// ticket, and when one comes in time the game starts from the ticket's random state and its
// kept demo names it. Without an answer in time the game goes on as it would have, an open run.
class TicketAtTitle final : public RunObserver {
  public:
    TicketAtTitle(BoardLink link, GameKeeper& keeper, long waitMs = kTicketWaitMs)
        : link_(std::move(link)), keeper_(keeper), waitMs_(waitMs) {}
    void titleLeft() override;

  private:
    BoardLink link_;
    GameKeeper& keeper_;
    long waitMs_;
};

}  // namespace kv::board
