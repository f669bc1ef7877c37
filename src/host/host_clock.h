#pragma once

namespace kv {

// Seconds since local midnight now, as a demo's clock line gives them.
double hostClockSeconds();

}  // namespace kv
