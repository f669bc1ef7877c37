#pragma once
#include "machine/backend.h"

namespace kv {

// While a video is written, Ctrl+C, SIGTERM and SIGHUP end the run at its next look instead of
// the process at once, so that the half-written video is removed rather than left behind. A
// handler that was in place before (the window's, which closes it) still runs.
class InterruptWatch final : public RunObserver {
  public:
    InterruptWatch();
    ~InterruptWatch() override;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    VirtualNs nextLookAt() const override { return next_; }
    // Ends the run (terminate) once a signal has come.
    void lookAt(const Machine& m) override;
    // The signal that came, or 0.
    int signal() const;
    // Its name for the user: "SIGINT (Ctrl+C)".
    static const char* nameOf(int signal);

  private:
    VirtualNs next_ = 0;
};

}  // namespace kv
