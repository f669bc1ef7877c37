#include "platform/sound.h"

#include <cmath>

#include "platform/backend.h"
#include "platform/check.h"
#include "platform/key_events.h"

namespace kv {

void playTone(double pitchHz, double durationTicks) {
    operation([&] {
        Machine& m = machine();
        // A handler served during the wait may start tones of its own, each moving the end on:
        // this tone starts once every tone started so far has ended.
        while (m.now < m.toneEnd) waitUnits((m.toneEnd - m.now + kDelayUnitNs - 1) / kDelayUnitNs);
        KV_CHECK(std::isfinite(pitchHz) && std::isfinite(durationTicks) && durationTicks >= 0);
        Tone tone;
        tone.start = m.now;
        tone.pitchHz = static_cast<int>(std::nearbyint(pitchHz));
        tone.durationTicks = durationTicks;
        tone.end = m.now + static_cast<VirtualNs>(std::llround(durationTicks * kTickNs));
        m.toneEnd = tone.end;
        for (RunObserver* o : m.observers) o->toneStarted(tone);
        if (m.backend != nullptr) m.backend->toneStarted(tone);
    });
}

}  // namespace kv
