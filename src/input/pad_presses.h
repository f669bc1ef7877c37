#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/controls.h"
#include "input/moments.h"

namespace kv {

// A gamepad's buttons in the order SDL's game controllers number them, then the halves of the
// left stick's x axis and the two triggers, which count as buttons once pushed far enough.
enum class PadButton : std::uint8_t {
    A,
    B,
    X,
    Y,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Misc1,
    Paddle1,
    Paddle2,
    Paddle3,
    Paddle4,
    Touchpad,
    StickLeft,
    StickRight,
    LeftTrigger,
    RightTrigger
};
inline constexpr int kPadButtonCount = 25;
// The buttons a controller reports as such, numbered as SDL numbers them.
inline constexpr int kPlainPadButtons = 21;

// The name of a button in the settings: "a", "back", "dpleft", "stickleft", "righttrigger".
std::string_view padButtonName(PadButton b);
// Case does not matter: "A" is "a".
std::optional<PadButton> padButtonNamed(std::string_view name);

// One button, or two held together (a chord: `second` set).
struct PadBinding {
    PadButton first = PadButton::A;
    std::optional<PadButton> second;
    bool operator==(const PadBinding&) const = default;
};
// "back", "back+start".
std::string padBindingName(const PadBinding& b);
std::optional<PadBinding> padBindingNamed(std::string_view name);

// Which buttons give each control; a button gives at most one control on its own.
struct PadBindings {
    std::array<std::vector<PadBinding>, kControlCount> controls;
    static PadBindings defaults();
    const std::vector<PadBinding>& of(Control c) const {
        return controls[static_cast<std::size_t>(c)];
    }
};

// What each control is on a gamepad read by its raw buttons, which are numbered as a
// controller's, its first hat as the D-pad and its first axis as the stick:
// "left is button 13, the hat's left or the first axis to the left; ...; quit is buttons 4
// and 6 together". The triggers are axes of their own there, and are not read.
std::string rawPadBindingsText(const PadBindings& bindings);

struct TimedPress {
    Press press;
    RealNs at;
};

// The left stick's x axis counts as left or right once pushed past this (of 32767), and as
// let go again once back within kStickRelease: a stick that rests a little off centre, or
// trembles at the edge, gives no presses of its own.
inline constexpr int kStickPress = 12000;
inline constexpr int kStickRelease = 8000;
inline constexpr int kTriggerPress = 16000;
inline constexpr int kTriggerRelease = 8000;

// The presses of the gamepads, from their buttons going down and up: a button bound to a
// control gives its press, and repeats it while held when the control glides or fires; any
// other button is "any key" (Space). A button that is part of a chord gives its own press when
// it is let go, unless the chord was made meanwhile; the chord's press comes as its second
// button goes down. Pads are told apart by a number of the caller's.
class PadPresses {
  public:
    PadPresses(PadBindings bindings, RepeatTiming timing);

    void button(int pad, PadButton b, bool down, RealNs at);
    // The left stick's x axis, -32768 (left) to 32767.
    void stickX(int pad, int value, RealNs at);
    // A trigger's axis, 0 to 32767.
    void trigger(int pad, PadButton which, int value, RealNs at);
    // A pad pulled out: its buttons are let go, with no presses.
    void removed(int pad);

    // The repeats due by `now` join the presses to be taken.
    void repeatsDue(RealNs now);
    // The moment of the next repeat; kNoRepeat while nothing repeats.
    RealNs nextRepeatAt() const;
    static constexpr RealNs kNoRepeat = INT64_MAX;

    // The presses since the last take, in order.
    std::vector<TimedPress> take();

  private:
    struct Pad {
        int id;
        std::bitset<kPadButtonCount> held;
        std::bitset<kPadButtonCount> chorded;  // held, and part of a chord made meanwhile
    };
    struct Repeat {
        int pad;
        PadButton button;
        Press press;
        RealNs next;
    };

    Pad& pad(int id);
    std::optional<Control> controlOf(PadButton b) const;
    bool inChord(PadButton b) const;
    void give(PadButton b, RealNs at);

    PadBindings bindings_;
    RealNs delayNs_;
    RealNs periodNs_;
    std::vector<Pad> pads_;
    std::vector<Repeat> repeats_;
    std::vector<TimedPress> out_;
};

}  // namespace kv
