#pragma once

namespace kv {

void updateFormation();

}  // namespace kv
