#pragma once

namespace kv {

// n delay units, n taken once: its whole part when n >= 1, nothing below 1. Key presses are
// served at every unit.
void busyWait(double n);

}  // namespace kv
