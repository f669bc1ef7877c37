/*
 * Marks each frame's stages on the shared Machine for its observers and script.
 */
#include "machine/frames.h"

#include "machine/backend.h"

namespace kv {

void frameBegins() {
    Machine& m = machine();
    // Raised before anyone is told, so all marks of one frame carry the same number.
    ++m.frame;
    for (RunObserver* o : m.observers) o->frameBegins(m.frame);
}

void frameWaitBegins() {
    Machine& m = machine();
    if (m.script == nullptr) return;
    m.script->frameWaitBegins(m.frame, m.now);
    m.scheduleCheck(m.script->nextPressAt());
}

void frameEnds() {
    Machine& m = machine();
    for (RunObserver* o : m.observers) o->frameEnds(m.frame);
}

}  // namespace kv
