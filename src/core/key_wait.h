#pragma once

namespace kv {

// Calls readKey again and again until it returns a key, which is discarded: the read, a
// dispatch point, the test, and before the next read the point of the wait itself.
void readKeyUntilOne();

}  // namespace kv
