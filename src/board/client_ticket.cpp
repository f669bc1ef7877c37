/*
 * Holds the game at its title for a ticket, at most waitMs_, then starts it from the ticket's
 * random state and gives the keeper the ticket's id.
 */
#include "board/client_ticket.h"

namespace kv::board {

void TicketAtTitle::titleLeft() {
    const std::optional<Ticket> t = takeTicket(link_, waitMs_, daily_ != nullptr);
    // Said before the early return below, so that a missing ticket is reported too.
    if (daily_) {
        const std::string board = "the board at " + link_.url;
        if (!t)
            daily_(board + " gave no ticket of its day within " + std::to_string(waitMs_) +
                   " ms: this game is an open run, not the day's");
        else if (!t->day)
            daily_(board + " has no day's run: this game counts on its live board");
        else if (!t->attempt)
            daily_("this game counts on the live board, not the day's: " + link_.name +
                   " has had the day's run of " + *t->day + " already");
    }
    if (!t) return;
    machine().randomState = t->random;
    keeper_.ticketTaken(t->id);
}

}  // namespace kv::board
