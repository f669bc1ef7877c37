#pragma once

namespace kv {

void gameOver();

}  // namespace kv
