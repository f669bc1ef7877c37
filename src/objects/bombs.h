#pragma once

namespace kv {

void updateBombs();

}  // namespace kv
