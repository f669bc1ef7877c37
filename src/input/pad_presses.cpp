/*
 * Turns gamepad button changes into timed presses, and reads and writes the names of buttons and
 * bindings. Stick and trigger positions are first reduced to up or down and then go through
 * button(), which queues presses in out_ and starts or stops repeats. repeatsDue() adds the
 * repeats that have come due, and take() empties the queue, so a caller runs them in that order to
 * get repeats along with the presses. Each pad keeps its own held and chorded bits, while all pads
 * share the bindings, the repeat list and the queue.
 */
#include "input/pad_presses.h"

#include <algorithm>
#include <cctype>

namespace kv {

namespace {

// Indexed by PadButton, so the order must follow the enum. The names must stay in lower case, as
// padButtonNamed lowers only the name it is given.
constexpr std::array<std::string_view, kPadButtonCount> kButtonNames = {"a",
                                                                        "b",
                                                                        "x",
                                                                        "y",
                                                                        "back",
                                                                        "guide",
                                                                        "start",
                                                                        "leftstick",
                                                                        "rightstick",
                                                                        "leftshoulder",
                                                                        "rightshoulder",
                                                                        "dpup",
                                                                        "dpdown",
                                                                        "dpleft",
                                                                        "dpright",
                                                                        "misc1",
                                                                        "paddle1",
                                                                        "paddle2",
                                                                        "paddle3",
                                                                        "paddle4",
                                                                        "touchpad",
                                                                        "stickleft",
                                                                        "stickright",
                                                                        "lefttrigger",
                                                                        "righttrigger"};

constexpr Press kAnyKey = Press::of(Press::Key::Space);

}  // namespace

std::string_view padButtonName(PadButton b) {
    return kButtonNames[static_cast<std::size_t>(b)];
}

std::optional<PadButton> padButtonNamed(std::string_view name) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == static_cast<unsigned char>(y);
    };
    for (std::size_t i = 0; i < kButtonNames.size(); ++i)
        if (name.size() == kButtonNames[i].size() &&
            std::equal(name.begin(), name.end(), kButtonNames[i].begin(), same))
            return static_cast<PadButton>(i);
    return std::nullopt;
}

std::string padBindingName(const PadBinding& b) {
    std::string name(padButtonName(b.first));
    if (b.second) {
        name += '+';
        name += padButtonName(*b.second);
    }
    return name;
}

// "back+start" splits at the first plus into two buttons. "back+", "back+back" and "back+start+a"
// are refused, the last because "start+a" names no button.
std::optional<PadBinding> padBindingNamed(std::string_view name) {
    const std::size_t plus = name.find('+');
    // Without a plus, the length is npos and substr takes the whole name.
    const std::optional<PadButton> first = padButtonNamed(name.substr(0, plus));
    if (!first) return std::nullopt;
    if (plus == std::string_view::npos) return PadBinding{*first, std::nullopt};
    const std::optional<PadButton> second = padButtonNamed(name.substr(plus + 1));
    if (!second || *second == *first) return std::nullopt;
    return PadBinding{*first, second};
}

namespace {

// One button of a raw pad, or empty when such a pad cannot give it.
std::string rawButton(PadButton b, bool alone) {
    const int n = static_cast<int>(b);
    // Below this count the enumerator is itself the raw button number: DpadLeft gives "button 13,
    // the hat's left" alone and just "13" inside a chord.
    if (n < kPlainPadButtons) {
        std::string text = (alone ? "button " : "") + std::to_string(n);
        if (!alone) return text;
        if (b == PadButton::DpadUp) text += ", the hat's up";
        if (b == PadButton::DpadDown) text += ", the hat's down";
        if (b == PadButton::DpadLeft) text += ", the hat's left";
        if (b == PadButton::DpadRight) text += ", the hat's right";
        return text;
    }
    // A stick half has wording only on its own, so a chord that uses one, or a trigger, is left
    // out of the text.
    if (!alone) return {};
    if (b == PadButton::StickLeft) return "the first axis to the left";
    if (b == PadButton::StickRight) return "the first axis to the right";
    return {};
}

}  // namespace

std::string rawPadBindingsText(const PadBindings& bindings) {
    std::string text;
    for (Control c : kControls) {
        std::vector<std::string> ways;
        for (const PadBinding& b : bindings.of(c)) {
            if (!b.second) {
                if (std::string way = rawButton(b.first, true); !way.empty())
                    ways.push_back(std::move(way));
                continue;
            }
            const std::string x = rawButton(b.first, false), y = rawButton(*b.second, false);
            if (!x.empty() && !y.empty())
                ways.push_back("buttons " + x + " and " + y + " together");
        }
        if (!text.empty()) text += "; ";
        text += std::string(controlName(c)) + " is ";
        if (ways.empty()) text += "none of them";
        for (std::size_t i = 0; i < ways.size(); ++i) {
            // Three ways read as "x, y or z".
            if (i > 0) text += i + 1 == ways.size() ? " or " : ", ";
            text += ways[i];
        }
    }
    return text;
}

PadBindings PadBindings::defaults() {
    using B = PadButton;
    PadBindings d;
    const auto set = [&d](Control c, std::vector<PadBinding> list) {
        d.controls[static_cast<std::size_t>(c)] = std::move(list);
    };
    set(Control::Left, {{B::DpadLeft, {}}, {B::StickLeft, {}}});
    set(Control::Right, {{B::DpadRight, {}}, {B::StickRight, {}}});
    set(Control::Fire, {{B::A, {}}, {B::RightTrigger, {}}});
    set(Control::Enter, {{B::Start, {}}});
    set(Control::Escape, {{B::Back, {}}});
    set(Control::Quit, {{B::Back, B::Start}});
    return d;
}

// The delay is widened before it is multiplied, so a long one does not overflow int. Values below
// 1 count as 1, which also keeps the rate from dividing by zero. The default 500 ms and 30 a
// second become 500,000,000 ns and 33,333,333 ns.
PadPresses::PadPresses(PadBindings bindings, RepeatTiming timing)
    : bindings_(std::move(bindings)),
      delayNs_(static_cast<RealNs>(std::max(timing.delayMs, 1)) * 1'000'000),
      periodNs_(1'000'000'000 / std::max(timing.ratePerSecond, 1)) {}

// A pad is created, with all buttons up, the first time its number is seen. The reference holds
// only until a pad is added or removed, since the vector may move its elements.
PadPresses::Pad& PadPresses::pad(int id) {
    for (Pad& p : pads_)
        if (p.id == id) return p;
    pads_.push_back({id, {}, {}});
    return pads_.back();
}

// Chords are passed over here: by default Back alone finds Escape, though it is also half of Quit.
// If two controls list the same button, the first in kControls wins.
std::optional<Control> PadPresses::controlOf(PadButton b) const {
    for (Control c : kControls)
        for (const PadBinding& binding : bindings_.of(c))
            if (!binding.second && binding.first == b) return c;
    return std::nullopt;
}

bool PadPresses::inChord(PadButton b) const {
    for (const auto& list : bindings_.controls)
        for (const PadBinding& binding : list)
            if (binding.second && (binding.first == b || *binding.second == b)) return true;
    return false;
}

// A button's own press: its control's, or any key. The stick's halves are no buttons: left
// unbound, they give nothing.
void PadPresses::give(PadButton b, RealNs at) {
    const std::optional<Control> c = controlOf(b);
    if (!c) {
        if (b != PadButton::StickLeft && b != PadButton::StickRight) out_.push_back({kAnyKey, at});
        return;
    }
    out_.push_back({pressOf(*c), at});
}

void PadPresses::button(int id, PadButton b, bool down, RealNs at) {
    Pad& p = pad(id);
    const auto i = static_cast<std::size_t>(b);
    // A report that changes nothing ends here. stickX and trigger depend on this, as they call in
    // for every axis value, and a held button would otherwise press again each time.
    if (p.held[i] == down) return;
    p.held[i] = down;
    if (!down) {
        // The repeat must end with the hold, or repeatsDue would go on pressing.
        std::erase_if(repeats_, [&](const Repeat& r) { return r.pad == id && r.button == b; });
        const bool chorded = p.chorded[i];
        p.chorded[i] = false;
        // A chord button gives its own press only now, when it is known that no chord used it.
        // With the defaults, Back pressed and let go gives Escape at the release; after Back and
        // Start together, neither gives anything when let go.
        if (inChord(b) && !chorded) give(b, at);
        return;
    }
    for (Control c : kControls) {
        for (const PadBinding& binding : bindings_.of(c)) {
            if (!binding.second) continue;
            // The other half of the chord, or b itself when this binding does not contain b; the
            // test below skips that case.
            const PadButton other = binding.first == b     ? *binding.second
                                    : *binding.second == b ? binding.first
                                                           : b;
            const auto o = static_cast<std::size_t>(other);
            // A button already used in a chord cannot make another until it is let go.
            if (other == b || !p.held[o] || p.chorded[o]) continue;
            p.chorded[i] = p.chorded[o] = true;
            out_.push_back({pressOf(c), at});
            return;
        }
    }
    // Its own press waits for the release, so a button in any chord never repeats, even when it is
    // also bound alone to a control that does.
    if (inChord(b)) return;
    give(b, at);
    const std::optional<Control> c = controlOf(b);
    if (c && repeats(*c)) repeats_.push_back({id, b, pressOf(*c), at + delayNs_});
}

void PadPresses::stickX(int id, int value, RealNs at) {
    const Pad& p = pad(id);
    const bool left = p.held[static_cast<std::size_t>(PadButton::StickLeft)];
    const bool right = p.held[static_cast<std::size_t>(PadButton::StickRight)];
    // The limit depends on whether the half is already held. From rest, -12000 is not enough and
    // -12001 presses; once held, it stays down at -8001 and is let go at -8000.
    button(id, PadButton::StickLeft, value < -(left ? kStickRelease : kStickPress), at);
    button(id, PadButton::StickRight, value > (right ? kStickRelease : kStickPress), at);
}

void PadPresses::trigger(int id, PadButton which, int value, RealNs at) {
    // A value of 10000 keeps a held trigger down but does not press one that is up.
    const bool held = pad(id).held[static_cast<std::size_t>(which)];
    button(id, which, value > (held ? kTriggerRelease : kTriggerPress), at);
}

// Presses already queued remain to be taken. Forgetting the pad also clears its held bits, so the
// same number starts afresh if it returns.
void PadPresses::removed(int id) {
    std::erase_if(repeats_, [&](const Repeat& r) { return r.pad == id; });
    std::erase_if(pads_, [&](const Pad& p) { return p.id == id; });
}

void PadPresses::repeatsDue(RealNs now) {
    for (Repeat& r : repeats_) {
        if (r.next > now) continue;
        // The press carries the moment it was due, not the later moment it was noticed.
        out_.push_back({r.press, r.next});
        // A host that fell behind gets one repeat, not a burst of the ones it missed.
        r.next += periodNs_;
        // With a repeat due at 500 ms and now at 700 ms, the next would be about 533 ms, already
        // past, so it moves to about 733 ms.
        if (r.next < now) r.next = now + periodNs_;
    }
    // Repeats are appended behind presses that may be later than they are, so the queue is put
    // back in order of time. The stable sort leaves presses of the same moment in the order they
    // were queued.
    std::stable_sort(out_.begin(), out_.end(),
                     [](const TimedPress& a, const TimedPress& b) { return a.at < b.at; });
}

RealNs PadPresses::nextRepeatAt() const {
    RealNs next = kNoRepeat;
    for (const Repeat& r : repeats_) next = std::min(next, r.next);
    return next;
}

// The swap leaves the queue empty, so each press is handed out once.
std::vector<TimedPress> PadPresses::take() {
    std::vector<TimedPress> taken;
    taken.swap(out_);
    return taken;
}

}  // namespace kv
