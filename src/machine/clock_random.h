#pragma once

namespace kv {

// Seconds since midnight: the time of day at program start plus the virtual time since.
float clockSeconds();
void reseed(double seed);
// Uniform on [0, 1).
float random();
// An integer from 1 to n.
float randomUpTo(double n);

}  // namespace kv
