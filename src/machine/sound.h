#pragma once

namespace kv {

// Waits until the previous tone has ended, then starts this one and returns: tones sound one
// after another and a run of them paces the game. durationTicks may be a fraction.
void playTone(double pitchHz, double durationTicks);

}  // namespace kv
