// Gamepads in the real window: SDL's virtual joysticks, in this process, pressed and moved
// while the game runs in a window on a virtual X server of the test's own.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "host/sdl/sdl_backend.h"
#include "records/demo_file.h"
#include "window_fixture.h"

// The desktop libraries behind the window keep a few allocations to the end of the process;
// those are not the game's to free.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace kv {
namespace {

// A virtual gamepad: with `mapped`, one SDL knows as a game controller (all its buttons and
// axes); else a plain joystick with buttons, a hat and two axes, which SDL has no mapping for.
class VirtualPad {
  public:
    explicit VirtualPad(bool mapped, const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = mapped ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = mapped ? SDL_CONTROLLER_AXIS_MAX : 2;
        desc.nbuttons = mapped ? SDL_CONTROLLER_BUTTON_MAX : 12;
        desc.nhats = mapped ? 0 : 1;
        desc.button_mask = mapped ? (1u << SDL_CONTROLLER_BUTTON_MAX) - 1 : 0;
        desc.axis_mask = mapped ? (1u << SDL_CONTROLLER_AXIS_MAX) - 1 : 0;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) joystick_ = SDL_JoystickOpen(index);
        // SDL reads a virtual controller's triggers over the whole range of the axis: they
        // rest at its bottom.
        if (ok() && mapped) {
            axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kTriggerRest);
            axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kTriggerRest);
        }
    }
    static constexpr int kTriggerRest = -32768;
    bool ok() const { return joystick_ != nullptr; }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
    void axis(int a, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
    }
    void hat(Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }
    void tap(int b) {
        button(b, true);
        std::this_thread::sleep_for(60ms);
        button(b, false);
    }
    // Pulled out: SDL tells the game, and the handle is gone.
    void unplug() {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }

  private:
    SDL_Joystick* joystick_ = nullptr;
};

// Standard error of this process, caught in a file for as long as it lives.
class CaughtStderr {
  public:
    explicit CaughtStderr(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~CaughtStderr() { restore(); }
    std::string restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return readWhole(path_);
    }

  private:
    std::string path_;
    int saved_ = -1;
};

struct DemoPress {
    double ms;
    std::string key;
};

std::vector<DemoPress> demoPresses(const std::string& text) {
    std::vector<DemoPress> out;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        VirtualNs ns = 0;
        if (space == std::string::npos || !parseUnits(line.substr(0, space), ns)) continue;
        out.push_back({static_cast<double>(ns) / 1e6, line.substr(space + 1)});
    }
    return out;
}

// The presses of one key from `from` ms on, up to the first other press of a direction.
std::vector<double> runOf(const std::vector<DemoPress>& presses, const std::string& key,
                          double from) {
    std::vector<double> moments;
    for (const DemoPress& p : presses) {
        if (p.ms < from) continue;
        if (p.key == key) {
            moments.push_back(p.ms);
        } else if (!moments.empty() && (p.key == "Left" || p.key == "Right")) {
            break;
        }
    }
    return moments;
}

// shipX of each trace line, in frame order.
std::vector<float> shipXs(const std::string& trace) {
    std::vector<float> xs;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("\"shipX\":");
        if (at != std::string::npos) xs.push_back(std::stof(line.substr(at + 8)));
    }
    return xs;
}

float fieldOf(const std::string& json, const std::string& name) {
    const std::size_t at = json.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stof(json.substr(at + name.size() + 3));
}

class WindowPadTest : public WindowTest {};

// From the title through shots, a glide left on a pad plugged in meanwhile and a glide right
// on the stick of another, each held for a second, to Back and Start together: every press the
// game took is in the demo, which replays headless to the same end.
TEST_F(WindowPadTest, VirtualGamepadsPlayAGameThatReplaysHeadless) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    ASSERT_EQ(chdir(KV_DATA_DIR), 0);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Plugged in before the start.
    VirtualPad first(true, "first pad");
    ASSERT_TRUE(first.ok()) << SDL_GetError();

    Options o;
    o.mute = true;
    o.record = file("demo.txt");
    o.trace = file("trace.jsonl");
    o.dumpState = file("window.json");
    const WindowFactory openWindow = [](const Options&) {
        WindowOptions w;
        w.mute = true;
        w.scale = 2;
        return makeSdlBackend(w);
    };
    std::thread player([&first] {
        std::this_thread::sleep_for(2000ms);
        // Plugged in while the title runs, with no mapping SDL knows: its raw buttons count.
        VirtualPad raw(false, "plain pad");
        std::this_thread::sleep_for(1000ms);
        raw.tap(2);  // any key: past the title's first pass, it leaves the title
        std::this_thread::sleep_for(1200ms);
        first.tap(SDL_CONTROLLER_BUTTON_START);  // Enter: play begins
        std::this_thread::sleep_for(1500ms);
        for (int i = 0; i < 12; ++i) {
            first.tap(SDL_CONTROLLER_BUTTON_A);
            std::this_thread::sleep_for(240ms);
        }
        first.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        std::this_thread::sleep_for(60ms);
        first.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, VirtualPad::kTriggerRest);
        VirtualPad second(true, "second pad");
        std::this_thread::sleep_for(500ms);
        second.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
        std::this_thread::sleep_for(1000ms);
        second.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
        std::this_thread::sleep_for(300ms);
        first.axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
        std::this_thread::sleep_for(1000ms);
        first.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
        raw.unplug();
        std::this_thread::sleep_for(300ms);
        // The last calls into SDL: the game ends at once, and SDL with it.
        second.button(SDL_CONTROLLER_BUTTON_BACK, true);
        std::this_thread::sleep_for(100ms);
        second.button(SDL_CONTROLLER_BUTTON_START, true);
    });
    std::ostringstream out, err;
    CaughtStderr caught(file("stderr.txt"));
    const int status = runCommandLine(o, openWindow, out, err);
    const std::string printed = caught.restore();
    player.join();
    ASSERT_EQ(status, 0) << err.str() << printed;

    const std::string demo = readWhole(file("demo.txt"));
    const std::vector<DemoPress> presses = demoPresses(demo);
    // The raw pad's button, Start's Enter on its release, twelve A and a trigger.
    ASSERT_GE(presses.size(), 3u) << demo;
    EXPECT_EQ(presses[0].key, "Space") << demo;
    EXPECT_EQ(presses[1].key, "Enter") << demo;
    int fired = 0;
    for (const DemoPress& p : presses) fired += p.key == "Down";
    EXPECT_EQ(fired, 13) << demo;
    // Said once, on the pad's arrival.
    EXPECT_EQ(printed.find("'plain pad' has no mapping SDL knows"),
              printed.rfind("'plain pad' has no mapping SDL knows"))
        << printed;
    EXPECT_NE(printed.find("'plain pad' has no mapping SDL knows"), std::string::npos) << printed;

    // A second held: the first press, the next after about half a second, then about 30 a
    // second. The moments are the game's: a press that comes while the game lags behind the
    // clock (a busy machine) is taken when the game gets to it, so the first gap is only
    // checked to be a delay, many times the steady one.
    for (const char* key : {"Left", "Right"}) {
        SCOPED_TRACE(key);
        const std::vector<double> run = runOf(presses, key, presses[1].ms);
        ASSERT_GE(run.size(), 10u) << demo;
        EXPECT_GT(run[1] - run[0], 300);
        EXPECT_LT(run[1] - run[0], 700);
        std::vector<double> gaps;
        for (std::size_t i = 2; i < run.size(); ++i) gaps.push_back(run[i] - run[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        EXPECT_NEAR(gaps[gaps.size() / 2], 1000.0 / 30, 8);
        EXPECT_NEAR(static_cast<double>(run.size()), 1 + 15, 5);
    }
    EXPECT_EQ(presses.back().key, "F1") << demo;

    // The ship went left, then right again.
    const std::vector<float> xs = shipXs(readWhole(file("trace.jsonl")));
    ASSERT_FALSE(xs.empty());
    const float start = xs.front();
    const float leftmost = *std::min_element(xs.begin(), xs.end());
    EXPECT_LT(leftmost, start - 20);
    EXPECT_GT(xs.back(), leftmost + 20);
    const std::string windowState = readWhole(file("window.json"));
    EXPECT_GE(fieldOf(windowState, "kills"), 1) << "a shot hit";

    // The demo replays headless to the very same state.
    Options replay;
    replay.headless = true;
    replay.playDemo = file("demo.txt");
    replay.dumpState = file("replay.json");
    ASSERT_EQ(runCommandLine(replay, openWindow, out, err), 0) << err.str();
    EXPECT_EQ(readWhole(file("replay.json")), windowState);
}

}  // namespace
}  // namespace kv
