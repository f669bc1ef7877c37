#include "board/client_ticket.h"

namespace kv::board {

void TicketAtTitle::titleLeft() {
    const std::optional<Ticket> t = takeTicket(link_, waitMs_);
    if (!t) return;
    machine().randomState = t->random;
    keeper_.ticketTaken(t->id, t->random);
}

}  // namespace kv::board
