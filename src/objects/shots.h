#pragma once

namespace kv {

// Handler of Down.
void fireShot();
void updateShots();

}  // namespace kv
