#pragma once
#include <functional>
#include <string>

#include "board/client_send.h"
#include "machine/backend.h"
#include "records/game_keeper.h"
#include "records/ticket_wait.h"

namespace kv::board {

// Watches a run played for a board: as each game leaves its title it asks the board for a
// ticket, and when one comes in time the game starts from the ticket's random state and its
// kept demo names it. Without an answer in time the game goes on as it would have, an open run.
//
// For the day's run (`say` given) each game asks for the ticket of the board's day, whose state
// is the same for every player, and `say` gets one line when the game does not count for the
// day: no ticket came, or the name's attempt of the day was an earlier game.
class TicketAtTitle final : public RunObserver {
  public:
    using Say = std::function<void(const std::string&)>;
    TicketAtTitle(BoardLink link, GameKeeper& keeper, long waitMs = kTicketWaitMs,
                  Say daily = nullptr)
        : link_(std::move(link)), keeper_(keeper), waitMs_(waitMs), daily_(std::move(daily)) {}
    void titleLeft() override;

  private:
    BoardLink link_;
    GameKeeper& keeper_;
    long waitMs_;
    Say daily_;
};

}  // namespace kv::board
