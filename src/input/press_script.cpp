/*
 * Plays a list of presses strictly in order. The due time of the next one is kept in due_, worked
 * out again after each take, and a frame's wait can turn it from kNever into the present.
 */
#include "input/press_script.h"

#include <algorithm>

namespace kv {

PressScript::PressScript(std::vector<ScriptedPress> presses) : presses_(std::move(presses)) {
    aim();
}

void PressScript::aim() {
    if (exhausted()) {
        due_ = kNever;
        return;
    }
    const ScriptedPress& p = presses_[next_];
    if (p.kind == ScriptedPress::Kind::AtTime) {
        // A press set for 50 after one used at 80 is due at 80.
        due_ = std::max(p.at, lastUsedAt_);
    } else {
        due_ = lastFrameWait_ >= p.frame ? lastUsedAt_ : kNever;
    }
}

VirtualNs PressScript::nextPressAt() const {
    return due_;
}

std::optional<Press> PressScript::takeDuePress(VirtualNs now) {
    if (exhausted() || due_ > now) return std::nullopt;
    const Press key = presses_[next_].key;
    ++next_;
    lastUsedAt_ = now;
    aim();
    return key;
}

void PressScript::frameWaitBegins(std::uint64_t frame, VirtualNs now) {
    lastFrameWait_ = frame;
    // A press already due keeps its moment; a later wait must not postpone it.
    if (!exhausted() && presses_[next_].kind == ScriptedPress::Kind::AtFrame &&
        presses_[next_].frame <= frame && due_ == kNever) {
        due_ = now;
    }
}

}  // namespace kv
