#include <string>
#include <vector>

#include "records/demo_file.h"
#include "window_fixture.h"

namespace kv {
namespace {

// Real key events through the X server's input, into the focused window: each physical press
// must reach the game exactly once, under the name the game knows it by, and F1 must end it.
TEST_F(WindowTest, RealKeyPressesPlayAGameAndF1EndsIt) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // The desktop libraries behind the window keep a few allocations to the end of the
    // process; those are not the game's to free.
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    Child game(startProcess(KV_GAME_BINARY,
                            {"--record", file("demo.txt"), "--dump-screen", file("screen.json"),
                             "--dump-state", file("state.json")},
                            KV_DATA_DIR, file("game.out"), file("game.err"), env.get()));
    ASSERT_TRUE(game.started());

    ASSERT_FALSE(focusGameWindow(env).empty())
        << "no window appeared; " << readWhole(file("game.err"));

    const auto press = [&](const std::string& key, std::chrono::milliseconds after) {
        ASSERT_TRUE(xdotool(env, {"key", key}).has_value()) << key;
        std::this_thread::sleep_for(after);
    };
    press("space", 2500ms);  // read when the title's first pass is over
    ASSERT_TRUE(game.running()) << readWhole(file("game.err"));
    press("a", 500ms);  // starts play
    ASSERT_TRUE(game.running()) << readWhole(file("game.err"));
    // The keypad's arrows count as arrows whether or not they would type their digit, and
    // Alt+Enter is the window's business, not a press.
    for (const char* key : {"Left", "KP_Left", "KP_4", "KP_6", "KP_2", "Down", "Right", "shift+b",
                            "alt+Return", "alt+Return", "Escape"})
        press(key, 100ms);
    // Every other key is a press too, read by readKey: those without a character by their
    // scan code.
    for (const char* key : {"Up", "Tab", "BackSpace", "F2", "F12", "Home", "End", "Insert",
                            "Delete", "Prior", "Next"})
        press(key, 50ms);
    press("F1", 0ms);
    const std::optional<int> status = game.exitWithin(10000ms);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after F1";
    ASSERT_EQ(*status, 0) << readWhole(file("game.err"));

    const Demo demo = parseDemo(readWhole(file("demo.txt")));
    std::vector<std::string> keys;
    for (const auto& p : demo.presses) keys.push_back(pressName(p.key));
    const std::vector<std::string> expected = {
        "Space", "a",   "Left",   "Left",   "Left",   "Right",     "Down", "Down",
        "Right", "B",   "Escape", "Up",     "Tab",    "Backspace", "F2",   "F12",
        "Home",  "End", "Insert", "Delete", "PageUp", "PageDown",  "F1"};
    EXPECT_EQ(keys, expected);
    // Both keys were taken: play ran (a bomb may have cost a ship meanwhile, so the screen
    // itself may be in a respawn), its prompt erased.
    const std::string state = readWhole(file("state.json"));
    EXPECT_NE(state.find("\"level\":1,"), std::string::npos) << state;
    EXPECT_NE(state.find("\"shipY\":150,"), std::string::npos) << "set once play starts";
    const std::string screen = readWhole(file("screen.json"));
    EXPECT_EQ(screen.find("PRESS ANY KEY"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kv
