// What the page's gamepad and touch scripts (web/gamepad.js, web/touch.js) tell the game.
// Buttons are numbered as PadButton numbers them; the touch buttons are a pad of their own.
#include <emscripten.h>

#include <cmath>

#include "host/web/web_backend.h"

namespace {

kv::RealNs pageNow() {
    return std::llround(emscripten_get_now() * 1e6);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void kv_pad_button(int pad, int button, int down) {
    kv::WebBackend* b = kv::webBackend();
    if (b == nullptr || button < 0 || button >= kv::kPadButtonCount) return;
    b->pads().button(pad, static_cast<kv::PadButton>(button), down != 0, pageNow());
    b->padsChanged();
}

// The left stick's x axis, -32768 to 32767.
EMSCRIPTEN_KEEPALIVE void kv_pad_stick(int pad, int value) {
    kv::WebBackend* b = kv::webBackend();
    if (b == nullptr) return;
    b->pads().stickX(pad, value, pageNow());
    b->padsChanged();
}

// A trigger's axis, 0 to 32767; `right` for the right one.
EMSCRIPTEN_KEEPALIVE void kv_pad_trigger(int pad, int right, int value) {
    kv::WebBackend* b = kv::webBackend();
    if (b == nullptr) return;
    b->pads().trigger(pad, right != 0 ? kv::PadButton::RightTrigger : kv::PadButton::LeftTrigger,
                      value, pageNow());
    b->padsChanged();
}

EMSCRIPTEN_KEEPALIVE void kv_pad_removed(int pad) {
    if (kv::WebBackend* b = kv::webBackend()) b->pads().removed(pad);
}

// A tap on the picture: any key.
EMSCRIPTEN_KEEPALIVE void kv_tap() {
    kv::WebBackend* b = kv::webBackend();
    if (b == nullptr) return;
    b->startAudio();
    b->keyDown(kv::Press::of(kv::Press::Key::Space), pageNow());
}

// A touch of the page, which lets it sound.
EMSCRIPTEN_KEEPALIVE void kv_touched() {
    if (kv::WebBackend* b = kv::webBackend()) b->startAudio();
}

}  // extern "C"
