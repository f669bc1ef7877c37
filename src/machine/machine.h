#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "input/press.h"
#include "machine/costs.h"

namespace kv {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 40;

// The random generator's state at program start; a restart does not reset it.
inline constexpr std::uint32_t kRandomAtProgramStart = 0x2545F491u;

using KeyHandler = void (*)();

inline constexpr int kMaxPendingPresses = 8;
inline constexpr std::size_t kTypedBufferSize = 16;

// When a host key event reached the program, on the host's monotonic clock in ns; 0 for a
// press that did not come from the host.
using ArrivalNs = std::int64_t;

// A press waiting longer than this for the game to take it was held back by the game's own
// rules (its handler still running, a wait that reads no keys), and how long that takes is
// the game's, not the host's. A dispatch point serves a key's press where it is handed over;
// a loop that reads keys looks at them at least once a pass (a title pass is under 5 ms).
inline constexpr VirtualNs kHeldBackNs = 1'000'000;
inline constexpr VirtualNs kHeldBackTypedNs = 10'000'000;

struct KeySlot {
    bool enabled = false;
    KeyHandler handler = nullptr;
    int pending = 0;
    bool running = false;
    // The arrivals of the pending presses and the virtual moments they were handed over,
    // oldest at `firstArrival`, in a ring.
    std::array<ArrivalNs, kMaxPendingPresses> arrivals{};
    std::array<VirtualNs, kMaxPendingPresses> heldSince{};
    int firstArrival = 0;

    void hold(ArrivalNs arrived, VirtualNs now) {
        const int i = (firstArrival + pending) % kMaxPendingPresses;
        arrivals[i] = arrived;
        heldSince[i] = now;
        ++pending;
    }
    // The oldest press's arrival; 0 for one the game held back, whose wait is the game's own.
    ArrivalNs take(VirtualNs now) {
        const ArrivalNs arrived = arrivals[firstArrival];
        const bool heldBack = now - heldSince[firstArrival] > kHeldBackNs;
        firstArrival = (firstArrival + 1) % kMaxPendingPresses;
        --pending;
        return heldBack ? 0 : arrived;
    }
};

// A game that leaves its title at `at` (or first after it) starts from `randomState`: as
// a recorded run's game started from a state it was given there.
struct StartState {
    VirtualNs at = 0;
    std::uint32_t randomState = 0;
};

struct TakenPress {
    ArrivalNs arrived;
    std::uint64_t drawingsWhenTaken;  // Machine::drawings at that moment
};

struct TypedKey {
    std::string text;
    ArrivalNs arrived = 0;
    VirtualNs heldSince = 0;
    // Its arrival, or 0 when read after the game held it back.
    ArrivalNs arrivalWhenRead(VirtualNs now) const {
        return now - heldSince > kHeldBackTypedNs ? 0 : arrived;
    }
};

class Backend;
class InputScript;
class RunObserver;

// The one model behind every platform service: framebuffer, display state, key table,
// virtual clock, tone timeline and random state.
class Machine {
  public:
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
    // Rows [dirtyTop, dirtyBottom) may differ from the picture last presented, so a present
    // looks at no more than those.
    int dirtyTop = 0;
    int dirtyBottom = kScreenHeight;
    int color = 0;
    int cursorRow = 1;
    int cursorColumn = 1;
    bool screenModeSet = false;

    std::array<KeySlot, kGameKeyCount> keys{};
    unsigned pendingMask = 0;  // bit k: key k has a press pending
    std::deque<TypedKey> typed;
    // Host presses the game took (served or read) since the backend last looked, by arrival.
    std::vector<TakenPress> hostPressesTaken;
    std::uint64_t drawings = 0;  // counts the display operations that drew
    // The last pass of a key-wait loop: the drawings and the virtual time there.
    std::uint64_t drawingsAtAwait = 0;
    VirtualNs lastAwaitAt = -1;

    VirtualNs now = 0;
    VirtualNs nextCheck = 0;  // when a dispatch point must look at the script and the backend
    VirtualNs toneEnd = 0;

    std::uint32_t randomState = kRandomAtProgramStart;
    // A replay's states for its games to start from as they leave their titles, in order, and
    // how many of them were used.
    const std::vector<StartState>* startStates = nullptr;
    std::size_t startStatesUsed = 0;
    double clockAtStart = 0;  // seconds since midnight when the program started
    std::uint64_t frame = 0;

    Backend* backend = nullptr;
    InputScript* script = nullptr;
    std::vector<RunObserver*> observers;

    // Back to program start for a restart: key table cleared. The display, the clock, the
    // typed-key buffer, the frame count and the random state carry on.
    void resetKeys();
    // A press from a script, or from the host by way of hostPress.
    void deliverPress(Press press, ArrivalNs arrived = 0);
    // A press from the host's keyboard. While a script supplies the presses the player's
    // keys are ignored: they would make a replay differ from the run it records. Says whether
    // the press was taken in.
    bool hostPress(Press press, ArrivalNs arrived) {
        if (script != nullptr) return false;
        deliverPress(press, arrived);
        return true;
    }
    void tookPress(ArrivalNs arrived) {
        if (arrived != 0) hostPressesTaken.push_back({arrived, drawings});
    }
    // Look at the script and the backend; called by a dispatch point when due.
    void poll();
    void scheduleCheck(VirtualNs at) {
        if (at < nextCheck) nextCheck = at;
    }
    void spend(VirtualNs ns) { now += ns; }
    // Rows [top, bottom) of the screen were drawn to; the caller clips them to the screen.
    void drew(int top, int bottom) {
        if (top >= bottom) return;
        ++drawings;
        if (top < dirtyTop) dirtyTop = top;
        if (bottom > dirtyBottom) dirtyBottom = bottom;
    }
    bool screenChanged() const { return dirtyTop < dirtyBottom; }
    void presented() {
        dirtyTop = kScreenHeight;
        dirtyBottom = 0;
    }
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

}  // namespace kv
