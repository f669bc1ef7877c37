#pragma once

namespace kv {

void initStars();
void updateStars();

}  // namespace kv
