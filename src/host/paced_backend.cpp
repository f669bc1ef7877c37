#include "host/paced_backend.h"

#include <algorithm>

namespace kv {

namespace {

// The game runs ahead of the wall clock to the moment of the next present and waits there,
// so the host is looked at once a refresh; before the pace is set, and while a late press is
// served, it looks every millisecond.
constexpr VirtualNs kSyncEveryNs = 1'000'000;
// While nothing is drawn the game is waiting; it may run further ahead of the wall clock
// between two looks, since a press wakes the sleep at once.
constexpr VirtualNs kStillSyncEveryNs = 50'000'000;
// How long a game idle at a key wait sleeps at most before it looks again.
constexpr RealNs kIdleLookNs = 1'000'000'000;
// How far the game runs on at most for a late press: a pass of a loop that reads keys is
// well within it, and the game stays within a refresh or two of the wall clock.
constexpr VirtualNs kServeAheadNs = 20'000'000;

}  // namespace

PacedBackend::PacedBackend(double speedPercent, RealNs closeEnough)
    : baseSpeedPercent_(speedPercent),
      speedPercent_(speedPercent),
      closeEnough_(closeEnough),
      pace_(speedPercent) {}

void PacedBackend::startAfresh() {
    speedPercent_ = baseSpeedPercent_;
    pace_ = WallClockPace(speedPercent_);
    presses_.clear();
    still_ = false;
    serveUntil_ = 0;
}

void PacedBackend::changeSpeed(double speedPercent) {
    const bool anchored = pace_.anchored();
    const RealNs t = realNow();
    const VirtualNs v = anchored ? pace_.virtualAt(t) : 0;
    speedPercent_ = speedPercent;
    pace_ = WallClockPace(speedPercent);
    if (anchored) pace_.anchor(v, t);
}

bool PacedBackend::deliver(Machine& m) {
    if (presses_.empty()) return false;
    still_ = false;
    while (!presses_.empty()) {
        const HostPress press = presses_.front();
        presses_.pop_front();
        const bool late = m.now - virtualAt(press.at) > kSyncEveryNs;
        if (m.hostPress(press.press, press.at) && late) serveUntil_ = m.now + kServeAheadNs;
    }
    return true;
}

bool PacedBackend::servingLatePress(const Machine& m) const {
    if (m.now >= serveUntil_) return false;
    for (const TakenPress& p : m.hostPressesTaken)
        if (m.drawings > p.drawingsWhenTaken) return false;
    return true;
}

void PacedBackend::sync(Machine& m) {
    lookAtHost();
    RealNs t = realNow();
    if (!pace_.anchored()) pace_.anchor(m.now, t);
    still_ = m.drawings == drawingsAtSync_;
    drawingsAtSync_ = m.drawings;
    const bool delivered = deliver(m);
    presentIfDue(m);
    // A press is served at once, even while the game is ahead of the wall clock; the next
    // sync waits for the time left.
    if (delivered || servingLatePress(m)) return;
    t = realNow();
    pace_.keepUp(m.now, t);
    for (;;) {
        const RealNs deadline = realAt(m.now);
        if (deadline - t < closeEnough_) return;
        sleepUntil(wakeFor(m, deadline));
        lookAtHost();
        if (deliver(m)) return;
        presentIfDue(m);
        t = realNow();
    }
}

// The picture presented is the game as it is at that moment. While nothing is drawn the game
// is waiting for a key, and a press wakes the sleep at once, so it may run further ahead.
VirtualNs PacedBackend::nextSyncAt(VirtualNs now) const {
    if (still_) return now + kStillSyncEveryNs;
    if (!pace_.anchored() || now < serveUntil_) return now + kSyncEveryNs;
    return std::max(now + kSyncEveryNs, virtualAt(nextGridPoint()));
}

VirtualNs PacedBackend::wait(Machine& m, VirtualNs until) {
    if (!pace_.anchored()) pace_.anchor(m.now, realNow());
    // A wait that ends before the next sync is paced by that sync, as other work is.
    if (until <= m.nextCheck) return until;
    if (servingLatePress(m)) return std::min(until, serveUntil_);
    for (;;) {
        lookAtHost();
        // Taken afresh after every sleep: the pace may have moved on meanwhile.
        const RealNs deadline = realAt(until);
        if (!presses_.empty()) {
            // Served at the moment it arrived, handed over by the sync there.
            const VirtualNs at = std::clamp(virtualAt(presses_.front().at), m.now, until);
            m.scheduleCheck(at);
            return at;
        }
        presentIfDue(m);
        if (deadline - realNow() < closeEnough_) return until;
        sleepUntil(wakeFor(m, deadline));
    }
}

VirtualNs PacedBackend::idle(Machine& m, VirtualNs until) {
    if (!pace_.anchored()) pace_.anchor(m.now, realNow());
    for (;;) {
        lookAtHost();
        const RealNs t = realNow();
        // Handed over by the sync at that moment.
        if (!presses_.empty()) return std::clamp(virtualAt(presses_.front().at), m.now, until);
        presentIfDue(m);
        if (until != kNever && realAt(until) - t < closeEnough_) return until;
        const RealNs wake = until != kNever ? realAt(until) : t + kIdleLookNs;
        sleepUntil(std::min(wakeFor(m, wake), t + kIdleLookNs));
    }
}

}  // namespace kv
