#include "objects/fuel_gauge.h"

#include "platform/key_events.h"

namespace kv {

void drawFuelBar() {
    step();
}

void burnFuel() {
    step();
}

}  // namespace kv
