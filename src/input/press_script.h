#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "input/input_script.h"

namespace kv {

// One scripted press: at a moment of virtual time, or at the start of a frame's busy-wait.
struct ScriptedPress {
    enum class Kind { AtTime, AtFrame } kind = Kind::AtTime;
    VirtualNs at = 0;
    std::uint64_t frame = 0;
    Press key;
};

// Presses used in order: each happens at its moment, or at once if that moment had passed
// when the one before it was used.
class PressScript final : public InputScript {
  public:
    explicit PressScript(std::vector<ScriptedPress> presses);
    VirtualNs nextPressAt() const override;
    std::optional<Press> takeDuePress(VirtualNs now) override;
    void frameWaitBegins(std::uint64_t frame, VirtualNs now) override;

  private:
    bool exhausted() const { return next_ >= presses_.size(); }
    void aim();

    std::vector<ScriptedPress> presses_;
    std::size_t next_ = 0;
    VirtualNs lastUsedAt_ = 0;
    std::uint64_t lastFrameWait_ = 0;
    VirtualNs due_ = kNever;
};

}  // namespace kv
