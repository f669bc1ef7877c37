#include "objects/formation.h"

#include "platform/key_events.h"

namespace kv {

void updateFormation() {
    step();
}

}  // namespace kv
