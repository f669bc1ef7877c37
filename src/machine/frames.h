#pragma once

namespace kv {

// Marks in the frame loop for the platform's watchers (demos, traces, frame limits). They
// are no steps of the game: no dispatch point, no virtual time.
void frameBegins();
void frameWaitBegins();
void frameEnds();

}  // namespace kv
