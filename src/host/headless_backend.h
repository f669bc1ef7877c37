#pragma once
#include "machine/backend.h"

namespace kv {

// No window, no sound: virtual time runs free, presses come only from a script.
class HeadlessBackend final : public Backend {
  public:
    bool headless() const override { return true; }
    void sync(Machine&) override {}
    VirtualNs nextSyncAt(VirtualNs) const override { return kNever; }
    VirtualNs wait(Machine&, VirtualNs until) override { return until; }
    VirtualNs idle(Machine&, VirtualNs until) override { return until; }
};

}  // namespace kv
