// What a gamepad costs the window: the game in a window on a virtual X server, driven once by
// key events and once by a virtual gamepad (SDL's, in this process), with the process's CPU
// over the animated title, the still play prompt and level-1 play with a press every 250 ms.
// Usage: kelvotrane_pad_bench DATA_DIR; TITLE_S, PROMPT_S, PLAY_S as for bench/window.sh
// (default 10, 10, 30). Needs Xvfb.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "host/sdl/sdl_backend.h"

// Starts Xvfb, points DISPLAY at it and plays the whole game twice in this process, first with
// pushed key events and then with a virtual gamepad. In each run the game holds the main thread
// while a driver thread makes the presses, times the phases and finally posts the quit event. The
// two runs share one timeline and differ only in the press function, so their printed figures can
// be compared phase by phase. Xvfb is a separate process, so its own CPU time is not in them.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// This clock adds up the CPU time of all threads of the process, so a share above 100 % of one
// core is possible.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Unset, not a number, zero or negative all give the fallback: PLAY_S=abc reads as 0 and so
// becomes 30.
int seconds(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Xvfb on a display number it picks; the display, or empty.
std::string startXvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Xvfb is told by -displayfd 3 to write its display number to descriptor 3, which this makes
    // the pipe's write end in the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp", nullptr};
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, an Xvfb that dies early ends the pipe: poll wakes at once and
    // read gives 0, instead of waiting the full 10 s.
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char number[16] = {};
    std::string display;
    // One byte of the zeroed buffer is left unread, so the text stays terminated. The number is
    // cut at its newline: "99\n" becomes ":99".
    if (pid > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], number, sizeof number - 1) > 0)
        display = std::string(":").append(number, std::strcspn(number, "\n"));
    close(fds[0]);
    return display;
}

// SDL_PushEvent copies the event into the queue and may be called from any thread, so the driver
// can pass a local.
void pushKey(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

// One run of the window; `press(i)` makes press number i (0: leave the title, 1: start play,
// then the play phase's), `measured` prints a phase's CPU.
void run(const std::string& input, const std::function<void(int)>& press) {
    kv::Options o;
    o.mute = true;
    o.stats = true;
    const kv::WindowFactory openWindow = [](const kv::Options& options) {
        kv::WindowOptions w;
        w.mute = true;
        w.stats = options.stats;
        return kv::makeSdlBackend(w);
    };
    const int titleS = seconds("TITLE_S", 10), promptS = seconds("PROMPT_S", 10),
              playS = seconds("PLAY_S", 30);
    // runCommandLine does not return until the game ends, so the timeline needs a thread of its
    // own.
    std::thread driver([&] {
        const auto phase = [&](const char* name, int s, const std::function<void()>& during) {
            const double c0 = cpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            during();
            // Divides by the time that really passed, not the length asked for: 0.5 s of CPU over
            // 10.0 s prints 5.00 %.
            const double real =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%s %s: CPU %.2f %% of one core over %.1f s\n", input.c_str(), name,
                        100 * (cpuSeconds() - c0) / real, real);
            std::fflush(stdout);
            (void)s;
        };
        // Lets the window open and the title settle, so start-up is outside the first phase. The
        // pauses after press(0) and press(1) keep the changes of screen out in the same way.
        std::this_thread::sleep_for(2500ms);
        phase("title", titleS, [&] { std::this_thread::sleep_for(std::chrono::seconds(titleS)); });
        press(0);
        std::this_thread::sleep_for(1000ms);
        phase("prompt", promptS,
              [&] { std::this_thread::sleep_for(std::chrono::seconds(promptS)); });
        press(1);
        std::this_thread::sleep_for(1500ms);
        phase("play", playS, [&] {
            // Four presses for each second asked for: 30 gives 120, numbered from 2 because 0 and
            // 1 are the presses that led here.
            for (int i = 0; i < playS * 4; ++i) {
                press(2 + i);
                std::this_thread::sleep_for(250ms);
            }
        });
        // Ends the game's loop, which lets runCommandLine return on the main thread.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    kv::runCommandLine(o, openWindow, std::cout, std::cerr);
    // The driver uses this function's locals by reference, so it must finish before they go.
    driver.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: kelvotrane_pad_bench DATA_DIR\n");
        return 2;
    }
    pid_t xvfb = -1;
    const std::string display = startXvfb(xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "kelvotrane_pad_bench: Xvfb did not start\n");
        return 1;
    }
    // Both variables must be set before the game starts SDL's video and sound, which read them
    // then.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    constexpr SDL_Scancode kPlayKeys[] = {SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT,
                                          SDL_SCANCODE_DOWN};
    // Presses 0 and 1 are F2, then the four keys repeat: press 2 is left, 3 is down and 6 is left
    // again.
    run("keys", [&](int i) { pushKey(i < 2 ? SDL_SCANCODE_F2 : kPlayKeys[(i - 2) % 4]); });

    // The pad is plugged in before the window opens and stays for the whole run.
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit for each button, from bit 0 up. The axis mask is built alike: 6 axes give 63.
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "bench pad";
    SDL_Joystick* pad = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
    if (pad == nullptr) {
        std::fprintf(stderr, "kelvotrane_pad_bench: no virtual gamepad (%s)\n", SDL_GetError());
        return 1;
    }
    // A trigger rests at the low end of its axis; left at 0 it would read as half pulled.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    constexpr int kPlayButtons[] = {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_A,
                                    SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A};
    run("gamepad", [&](int i) {
        const int b = i < 2 ? SDL_CONTROLLER_BUTTON_X : kPlayButtons[(i - 2) % 4];
        SDL_JoystickSetVirtualButton(pad, b, 1);
        // SDL samples a virtual button when it updates its joysticks, so a press released at once
        // could pass unseen.
        std::this_thread::sleep_for(50ms);
        SDL_JoystickSetVirtualButton(pad, b, 0);
    });
    kill(xvfb, SIGTERM);
    // Collects the ended child, so that no zombie is left.
    waitpid(xvfb, nullptr, 0);
    return 0;
}
