#include "input/pad_presses.h"

#include <gtest/gtest.h>

#include <string>

#include "records/demo_file.h"

namespace kv {
namespace {

constexpr RealNs kMs = 1'000'000;
using B = PadButton;

// The presses taken, as a demo names them, each with its moment in ms: "Left@0 Left@500".
std::string taken(PadPresses& pads) {
    std::string out;
    for (const TimedPress& p : pads.take()) {
        if (!out.empty()) out += ' ';
        out += pressName(p.press) + "@" + std::to_string(p.at / kMs);
    }
    return out;
}

PadPresses defaultPads() {
    return PadPresses(PadBindings::defaults(), RepeatTiming{});
}

// Each button pressed and let go at once: the control it gives, or any key.
TEST(PadPresses, EachButtonGivesItsControlOrAnyKey) {
    struct Case {
        PadButton button;
        const char* expected;
    };
    const Case cases[] = {
        {B::DpadLeft, "Left@0"},
        {B::DpadRight, "Right@0"},
        {B::A, "Down@0"},
        {B::Start, "Enter@1"},
        {B::Back, "Escape@1"},
        {B::B, "Space@0"},
        {B::X, "Space@0"},
        {B::Y, "Space@0"},
        {B::DpadUp, "Space@0"},
        {B::DpadDown, "Space@0"},
        {B::LeftShoulder, "Space@0"},
        {B::Guide, "Space@0"},
        {B::LeftTrigger, "Space@0"},
    };
    for (const Case& c : cases) {
        PadPresses pads = defaultPads();
        pads.button(0, c.button, true, 0);
        // Let go at 1 ms: the chord's buttons give their own press then.
        pads.button(0, c.button, false, kMs);
        EXPECT_EQ(taken(pads), c.expected) << padButtonName(c.button);
    }
}

// Back and Start together quit, in either order, and neither gives its own press; alone,
// each gives its own when let go.
TEST(PadPresses, BackAndStartTogetherQuit) {
    for (const auto& [first, second] :
         {std::pair{B::Back, B::Start}, std::pair{B::Start, B::Back}}) {
        PadPresses pads = defaultPads();
        pads.button(0, first, true, 0);
        EXPECT_EQ(taken(pads), "");
        pads.button(0, second, true, 40 * kMs);
        pads.button(0, first, false, 90 * kMs);
        pads.button(0, second, false, 100 * kMs);
        EXPECT_EQ(taken(pads), "F1@40");
    }
    // Back on one pad and Start on another are no chord.
    PadPresses pads = defaultPads();
    pads.button(0, B::Back, true, 0);
    pads.button(1, B::Start, true, 10 * kMs);
    pads.button(0, B::Back, false, 20 * kMs);
    pads.button(1, B::Start, false, 30 * kMs);
    EXPECT_EQ(taken(pads), "Escape@20 Enter@30");
}

// A held direction repeats after the delay, then at the rate; letting go ends it.
TEST(PadPresses, AHeldDirectionRepeatsAtTheDelayThenTheRate) {
    PadPresses pads(PadBindings::defaults(), RepeatTiming{500, 20});
    pads.button(0, B::DpadLeft, true, 1000 * kMs);
    EXPECT_EQ(pads.nextRepeatAt(), 1500 * kMs);
    pads.repeatsDue(1499 * kMs);
    EXPECT_EQ(taken(pads), "Left@1000");
    for (RealNs t = 1500; t <= 1650; t += 50) pads.repeatsDue(t * kMs);
    EXPECT_EQ(taken(pads), "Left@1500 Left@1550 Left@1600 Left@1650");
    pads.button(0, B::DpadLeft, false, 1660 * kMs);
    EXPECT_EQ(pads.nextRepeatAt(), PadPresses::kNoRepeat);
    pads.repeatsDue(5000 * kMs);
    EXPECT_EQ(taken(pads), "");

    // A host that woke late gets one repeat, then the rate again from then.
    pads.button(0, B::A, true, 0);
    pads.repeatsDue(2000 * kMs);
    EXPECT_EQ(taken(pads), "Down@0 Down@500");
    EXPECT_EQ(pads.nextRepeatAt(), 2050 * kMs);

    // Enter, Escape and any key do not repeat.
    PadPresses other = defaultPads();
    other.button(0, B::X, true, 0);
    EXPECT_EQ(other.nextRepeatAt(), PadPresses::kNoRepeat);
}

// Two pads and two buttons held at once each repeat on their own.
TEST(PadPresses, SeveralHeldButtonsRepeatEachOnItsOwn) {
    PadPresses pads(PadBindings::defaults(), RepeatTiming{100, 10});
    pads.button(0, B::DpadRight, true, 0);
    pads.button(1, B::A, true, 50 * kMs);
    for (RealNs t = 0; t <= 260; t += 10) pads.repeatsDue(t * kMs);
    EXPECT_EQ(taken(pads), "Right@0 Down@50 Right@100 Down@150 Right@200 Down@250");
    // Pulled out while held: its repeats stop, and nothing else is pressed.
    pads.removed(1);
    for (RealNs t = 270; t <= 400; t += 10) pads.repeatsDue(t * kMs);
    EXPECT_EQ(taken(pads), "Right@300 Right@400");
}

// The stick counts past its dead zone only, and lets go only well within it again.
TEST(PadPresses, TheStickHasADeadZoneAndTheTriggerAThreshold) {
    PadPresses pads = defaultPads();
    pads.stickX(0, -kStickPress + 1, 0);
    pads.stickX(0, kStickPress - 1, 1 * kMs);
    EXPECT_EQ(taken(pads), "");
    pads.stickX(0, -kStickPress - 1, 2 * kMs);
    // Trembling near the edge is no new press.
    pads.stickX(0, -kStickRelease - 1, 3 * kMs);
    pads.stickX(0, -kStickPress - 1, 4 * kMs);
    pads.stickX(0, -kStickRelease + 1, 5 * kMs);
    // Across to the other side at once.
    pads.stickX(0, 32767, 6 * kMs);
    pads.stickX(0, -32768, 7 * kMs);
    EXPECT_EQ(taken(pads), "Left@2 Right@6 Left@7");
    EXPECT_NE(pads.nextRepeatAt(), PadPresses::kNoRepeat);
    pads.stickX(0, 0, 8 * kMs);
    EXPECT_EQ(pads.nextRepeatAt(), PadPresses::kNoRepeat);

    pads.trigger(0, B::RightTrigger, kTriggerPress - 1, 10 * kMs);
    pads.trigger(0, B::RightTrigger, 32767, 11 * kMs);
    pads.trigger(0, B::RightTrigger, kTriggerRelease + 1, 12 * kMs);
    pads.trigger(0, B::RightTrigger, 0, 13 * kMs);
    pads.trigger(0, B::RightTrigger, 32767, 14 * kMs);
    EXPECT_EQ(taken(pads), "Down@11 Down@14");
}

// Bindings of one's own: another fire button, a chord of its own, the stick left unbound.
TEST(PadPresses, BindingsOfOnesOwnReplaceTheDefaults) {
    PadBindings b;
    b.controls[static_cast<int>(Control::Fire)] = {{B::X, {}}};
    b.controls[static_cast<int>(Control::Quit)] = {{B::LeftShoulder, B::RightShoulder}};
    PadPresses pads(b, RepeatTiming{});
    pads.button(0, B::X, true, 0);
    pads.button(0, B::X, false, 1 * kMs);
    pads.button(0, B::A, true, 2 * kMs);
    pads.stickX(0, -32768, 3 * kMs);
    pads.button(0, B::LeftShoulder, true, 4 * kMs);
    pads.button(0, B::RightShoulder, true, 5 * kMs);
    EXPECT_EQ(taken(pads), "Down@0 Space@2 F1@5");
}

TEST(PadPresses, BindingNamesReadBack) {
    for (int i = 0; i < kPadButtonCount; ++i) {
        const auto b = static_cast<PadButton>(i);
        EXPECT_EQ(padButtonNamed(padButtonName(b)), b);
    }
    EXPECT_EQ(padBindingName(*padBindingNamed("back+start")), "back+start");
    EXPECT_EQ(padBindingName(*padBindingNamed("Back+START")), "back+start") << "case is no matter";
    for (const char* bad : {"", "+", "back+", "back+back", "jump", "a+b+x", "Á"})
        EXPECT_FALSE(padBindingNamed(bad).has_value()) << bad;
}

// A pad without a mapping is described by the bindings in force, as its raw numbers read them.
TEST(PadPresses, ARawPadIsDescribedByTheBindingsInForce) {
    EXPECT_EQ(rawPadBindingsText(PadBindings::defaults()),
              "left is button 13, the hat's left or the first axis to the left; right is button "
              "14, the hat's right or the first axis to the right; fire is button 0; enter is "
              "button 6; escape is button 4; quit is buttons 4 and 6 together");
    PadBindings own = PadBindings::defaults();
    own.controls[static_cast<std::size_t>(Control::Fire)] = {
        *padBindingNamed("b"), *padBindingNamed("lefttrigger"), *padBindingNamed("y")};
    own.controls[static_cast<std::size_t>(Control::Quit)] = {*padBindingNamed("x+a")};
    own.controls[static_cast<std::size_t>(Control::Escape)] = {*padBindingNamed("righttrigger")};
    const std::string text = rawPadBindingsText(own);
    EXPECT_NE(text.find("fire is button 1 or button 3; enter is button 6; escape is none of "
                        "them; quit is buttons 2 and 0 together"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kv
