#pragma once
#include <algorithm>
#include <deque>

#include "host/wall_clock_pace.h"
#include "machine/backend.h"

namespace kv {

// A backend that shows the game as it happens: virtual time paced against the wall clock at
// a chosen speed, the host's presses handed over at the moments they came, presents on the
// refresh grid. How a host is looked at, slept on and presented to is the host's own.
class PacedBackend : public Backend {
  public:
    // `closeEnough`: a wait shorter than this is not worth a sleep on this host.
    PacedBackend(double speedPercent, RealNs closeEnough);

    bool headless() const final { return false; }
    void sync(Machine& m) final;
    VirtualNs nextSyncAt(VirtualNs now) const final;
    VirtualNs wait(Machine& m, VirtualNs until) final;
    VirtualNs idle(Machine& m, VirtualNs until) final;

  protected:
    // The host's monotonic clock, in ns.
    virtual RealNs realNow() const = 0;
    // Takes in what the host has for the game (its events, a request to stop); called before
    // every look at the presses that have arrived.
    virtual void lookAtHost() = 0;
    // Sleeps until `until`, or until a host event comes, whichever is first.
    virtual void sleepUntil(RealNs until) = 0;
    virtual bool presentWanted(const Machine& m) const = 0;
    // Presents when the grid says so; does nothing before then.
    virtual void presentIfDue(Machine& m) = 0;
    // When the present for the next grid point begins, and that grid point.
    virtual RealNs presentStart(const Machine& m) = 0;
    virtual RealNs nextGridPoint() const = 0;

    // A key press the host received at `at`.
    void pressArrived(Press press, RealNs at) { presses_.push_back({press, at}); }
    // A new run begins: a fresh pace, no presses from before.
    void startAfresh();
    // From now on the game runs at `speedPercent`, going on from where it is; the next run
    // starts at the speed the backend was made with again.
    void changeSpeed(double speedPercent);
    // The game stood still for `span` of the host's time (a hidden page) and goes on from
    // where it was, without making up for it.
    void pausedFor(RealNs span) { pace_.shift(span); }

    RealNs realAt(VirtualNs v) const { return pace_.realAt(v); }
    VirtualNs virtualAt(RealNs t) const { return pace_.virtualAt(t); }
    double speedPercent() const { return speedPercent_; }

  private:
    struct HostPress {
        Press press;
        RealNs at;
    };

    bool deliver(Machine& m);
    // A press handed over while the game is ahead of the wall clock (at the moment of the next
    // present) comes after that moment in the game's time; were the game to go on waiting for
    // the clock, what it draws for the press would show a refresh later. It runs on without
    // waiting instead, until it has drawn something after taking the press.
    bool servingLatePress(const Machine& m) const;
    // When to wake for the virtual moment due at `deadline`: earlier, for a present.
    RealNs wakeFor(Machine& m, RealNs deadline) {
        return presentWanted(m) ? std::min(deadline, presentStart(m)) : deadline;
    }

    double baseSpeedPercent_;
    double speedPercent_;
    RealNs closeEnough_;
    WallClockPace pace_;
    std::deque<HostPress> presses_;
    std::uint64_t drawingsAtSync_ = 0;
    bool still_ = false;  // nothing was drawn between the last two syncs
    VirtualNs serveUntil_ = 0;
};

}  // namespace kv
