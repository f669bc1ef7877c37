#pragma once
#include <cstdint>
#include <optional>

#include "input/input_script.h"
#include "machine/machine.h"

namespace kv {

struct Tone {
    VirtualNs start;
    int pitchHz;
    double durationTicks;
    VirtualNs end;
};

// Shows the framebuffer, delivers host key presses and plays tones. The SDL window and the
// headless runner are the two kinds.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool headless() const = 0;
    // Called when virtual time reaches nextSyncAt(): pace against the wall clock, present,
    // hand over host presses with Machine::hostPress.
    virtual void sync(Machine& m) = 0;
    virtual VirtualNs nextSyncAt(VirtualNs now) const = 0;
    // Let virtual time run towards `until`; return early, at the virtual moment a host press
    // arrived, when one does. Returns the virtual time reached (now .. until).
    virtual VirtualNs wait(Machine& m, VirtualNs until) = 0;
    // The game waits for a key and nothing else changes: sleep until a host press arrives, or
    // until the virtual moment `until` (kNever: no end), and return the virtual moment of
    // the wake-up (now .. until).
    virtual VirtualNs idle(Machine& m, VirtualNs until) = 0;
    virtual void toneStarted(const Tone&) {}
    // The run is over (terminate): show the last picture, let the last tone finish.
    virtual void finish(Machine&) {}
};

// Watches a run: demo recording, traces, tone logs, frame limits.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void pressDelivered(VirtualNs /*now*/, Press) {}
    virtual void frameBegins(std::uint64_t /*frame*/) {}
    virtual void frameEnds(std::uint64_t /*frame*/) {}
    virtual void toneStarted(const Tone&) {}
    // The game is over: its score is final and the GAME OVER sequence begins.
    virtual void gameEnded() {}
    // The title is left and a new game is set up. The random generator has drawn nothing since
    // the game's start, so a watcher may set its state here for the game to start from.
    virtual void titleLeft() {}
    // The game leaving its title at `at` starts from `randomState`, set there (by a watcher at
    // titleLeft, or a replay's demo) instead of the state the run went on with.
    virtual void startStateSet(VirtualNs /*at*/, std::uint32_t /*randomState*/) {}
    // A game over has ended in restart: the program is back at its start.
    virtual void restarted() {}
    // An observer that must see the machine at moments of its own (the picture of a video
    // frame) is looked at by the first dispatch point at or after nextLookAt(); kNever: never.
    virtual VirtualNs nextLookAt() const { return kNever; }
    virtual void lookAt(const Machine& /*m*/) {}
};

}  // namespace kv
