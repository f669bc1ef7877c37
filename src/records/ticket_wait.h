#pragma once

namespace kv {

// How long a game leaving its title waits for the board's ticket: by default too short for a
// player to notice; a player far from the board may give it longer, within these bounds.
inline constexpr int kTicketWaitMs = 200;
inline constexpr int kTicketWaitLeastMs = 50;
inline constexpr int kTicketWaitMostMs = 5000;

}  // namespace kv
