#pragma once

namespace kv {

void drawFuelBar();
void burnFuel();

}  // namespace kv
