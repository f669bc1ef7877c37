#include <signal.h>

#include <string>
#include <vector>

#include "records/demo_file.h"
#include "window_fixture.h"

namespace kv {
namespace {

// Plays a short game in a real window with real key events, ended by F1 or by closing the
// window, and replays its recording headless: the end state and picture must be the same.
TEST_F(WindowTest, ARecordedSessionReplaysToTheSameStateAndPicture) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // The desktop libraries behind the window keep a few allocations to the end of the
    // process (the message bus among them); those are not the game's to free.
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "closed" : "F1");
        const pid_t pid =
            startProcess(KV_GAME_BINARY,
                         {"--speed", "400", "--record", file("demo.txt"), "--dump-state",
                          file("a.json"), "--screenshot", file("a.png")},
                         KV_DATA_DIR, file("game.out"), file("game.err"), env.get());
        Child game(pid);
        ASSERT_TRUE(game.started());
        ASSERT_FALSE(focusGameWindow(env).empty()) << readWhole(file("game.err"));
        // Real key events through the server's input, into the focused window.
        const auto press = [&](const std::string& key, std::chrono::milliseconds after) {
            xdotool(env, {"key", key});
            std::this_thread::sleep_for(after);
        };
        press("space", 800ms);  // read when the title's first pass is over (2 s at 100 %)
        press("Return", 300ms);
        press("Left", 150ms);
        press("Down", 100ms);
        press("Right", 50ms);
        press("Down", 300ms);
        if (closeWindow) {
            kill(pid, SIGTERM);  // the window system's quit, as when the window is closed
        } else {
            press("F1", 0ms);
        }
        ASSERT_EQ(game.exitWithin(10s), 0) << readWhole(file("game.err"));

        const Demo demo = parseDemo(readWhole(file("demo.txt")));
        ASSERT_GE(demo.presses.size(), 7u) << readWhole(file("demo.txt"));
        EXPECT_EQ(pressName(demo.presses.back().key), "F1");
        const ProcessResult replay = runProcess(KV_GAME_BINARY,
                                                {"--timedemo", file("demo.txt"), "--dump-state",
                                                 file("b.json"), "--screenshot", file("b.png")},
                                                KV_DATA_DIR, scratch_);
        ASSERT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(replay.out.rfind("timedemo: ", 0), 0u);
        EXPECT_EQ(readWhole(file("a.json")), readWhole(file("b.json")));
        EXPECT_TRUE(readWhole(file("a.png")) == readWhole(file("b.png"))) << "screenshots differ";
    }
}

}  // namespace
}  // namespace kv
