#pragma once
#include <cstdint>
#include <optional>

#include "input/moments.h"
#include "input/press.h"

namespace kv {

// Presses that do not come from the host: a demo being replayed, or a test's script.
class InputScript {
  public:
    virtual ~InputScript() = default;
    // kNever when nothing is due: the script has run out, or waits for a frame to begin.
    virtual VirtualNs nextPressAt() const = 0;
    // The next press whose moment has come at `now`, if any.
    virtual std::optional<Press> takeDuePress(VirtualNs now) = 0;
    virtual void frameWaitBegins(std::uint64_t /*frame*/, VirtualNs /*now*/) {}
};

}  // namespace kv
