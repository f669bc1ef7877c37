#include "machine/sound.h"

#include <cmath>

#include "machine/backend.h"
#include "machine/check.h"
#include "machine/key_events.h"

namespace kv {

void playTone(double pitchHz, double durationTicks) {
    operation([&] {
        Machine& m = machine();
        // The tone waits for the one before to end. No handler runs meanwhile, so tones sound
        // in the order they were asked for.
        passTimeUntil(m.toneEnd);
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
