#pragma once
#include "machine/backend.h"

namespace kv {

// While a video is written, Ctrl+C, SIGTERM, SIGHUP and the other signals that would end the
// process (SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2) end the run at its next look instead,
// so that the half-written video is removed rather than left behind and the run's other files
// are written. A handler that was in place before (the window's, which closes it) still runs.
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
