#pragma once

namespace kv {

void levelComplete();

}  // namespace kv
