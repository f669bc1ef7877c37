#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "platform/costs.h"

namespace kv {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 40;

inline constexpr VirtualNs kNever = std::numeric_limits<VirtualNs>::max();

// The four keys of the event model, in the order a dispatch point serves them.
enum class GameKey { F1, Left, Right, Down };
inline constexpr int kGameKeyCount = 4;
using KeyHandler = void (*)();

inline constexpr int kMaxPendingPresses = 8;
inline constexpr std::size_t kTypedBufferSize = 16;

struct KeySlot {
    bool enabled = false;
    KeyHandler handler = nullptr;
    int pending = 0;
    bool running = false;
};

struct Tone {
    VirtualNs start;
    int pitchHz;
    double durationTicks;
    VirtualNs end;
};

class Machine;

// Shows the framebuffer, delivers host key presses and plays tones. The SDL window and the
// headless runner are the two kinds.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool headless() const = 0;
    // Called when virtual time reaches nextSyncAt(): pace against the wall clock, present,
    // hand over host presses with Machine::deliverPress.
    virtual void sync(Machine& m) = 0;
    virtual VirtualNs nextSyncAt(VirtualNs now) const = 0;
    // Let virtual time run towards `until`; return early, at the virtual moment a host press
    // arrived, when one does. Returns the virtual time reached (now .. until).
    virtual VirtualNs wait(Machine& m, VirtualNs until) = 0;
    virtual void toneStarted(const Tone&) {}
    // The run is over (terminate): show the last picture, let the last tone finish.
    virtual void finish(Machine&) {}
};

// Presses that do not come from the host: a demo being replayed, or a test's script.
class InputScript {
  public:
    virtual ~InputScript() = default;
    // kNever when nothing is due: the script has run out, or waits for a frame to begin.
    virtual VirtualNs nextPressAt() const = 0;
    // The next press whose moment has come at `now`, or an empty name.
    virtual std::string takeDuePress(VirtualNs now) = 0;
    virtual void frameWaitBegins(std::uint64_t /*frame*/, VirtualNs /*now*/) {}
};

// Watches a run: demo recording, traces, tone logs, frame limits.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void pressDelivered(VirtualNs /*now*/, const std::string& /*key*/) {}
    virtual void frameBegins(std::uint64_t /*frame*/) {}
    virtual void frameEnds(std::uint64_t /*frame*/) {}
    virtual void toneStarted(const Tone&) {}
    // A game over has ended in restart: the program is back at its start.
    virtual void restarted() {}
};

// The one model behind every platform service: framebuffer, display state, key table,
// virtual clock, tone timeline and random state.
class Machine {
  public:
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
    bool screenChanged = true;
    int color = 0;
    int cursorRow = 1;
    int cursorColumn = 1;
    bool screenModeSet = false;

    std::array<KeySlot, kGameKeyCount> keys{};
    unsigned pendingMask = 0;  // bit k: key k has a press pending
    std::deque<std::string> typed;

    VirtualNs now = 0;
    VirtualNs nextCheck = 0;  // when a dispatch point must look at the script and the backend
    VirtualNs toneEnd = 0;

    std::uint32_t randomState = 0x2545F491u;
    double clockAtStart = 0;  // seconds since midnight when the program started
    std::uint64_t frame = 0;

    Backend* backend = nullptr;
    InputScript* script = nullptr;
    std::vector<RunObserver*> observers;

    // Back to program start for a restart: key table cleared. The display, the clock, the
    // typed-key buffer, the frame count and the random state carry on.
    void resetKeys();
    // A press from the host or a script, by key name ("F1", "Left", "Escape", "a", ...).
    void deliverPress(const std::string& key);
    // Look at the script and the backend; called by a dispatch point when due.
    void poll();
    void scheduleCheck(VirtualNs at) {
        if (at < nextCheck) nextCheck = at;
    }
    void spend(VirtualNs ns) { now += ns; }
    void drew() { screenChanged = true; }
    std::uint8_t& pixel(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * kScreenWidth + x];
    }
};

// One for the program; a plain global, so the dispatch point reaches it without the guard
// of a function-local static.
extern Machine theMachine;
inline Machine& machine() {
    return theMachine;
}

// The readKey text of a key name: Escape is code 27, Enter 13, keys without a character the
// two-character extended form (a NUL and the scan code).
std::string keyText(const std::string& key);
bool gameKeyOf(const std::string& key, GameKey& out);

}  // namespace kv
