#include <fstream>
#include <string>
#include <vector>

#include "records/demo_file.h"
#include "window_fixture.h"

namespace kv {
namespace {

// The presses of a demo, by name, in order.
std::string pressNames(const std::string& demoText) {
    std::string names;
    for (const ScriptedPress& p : parseDemo(demoText).presses) {
        if (!names.empty()) names += ' ';
        names += pressName(p.key);
    }
    return names;
}

// Z, X and Space of one's own, through real key events: they glide and fire, and the arrow
// whose control went to Z is a plain key now. A settings file with a fault gives its line and
// the game starts all the same, with what the file got right.
TEST_F(WindowTest, KeysOfOnesOwnFromTheSettingsFile) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // XDG_CONFIG_HOME points at a folder with a settings file of its own: --settings wins.
    Environment env({"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy",
                     "ASAN_OPTIONS=detect_leaks=0", "XDG_CONFIG_HOME=" + file("config")});
    std::filesystem::create_directories(file("config/kelvotrane"));
    { std::ofstream(file("config/kelvotrane/settings.toml")) << "[keys]\nleft = [\"Q\"]\n"; }
    const std::string own = "[keys]\nleft = [\"z\"]\nright = [\"X\"]\nfire = [\"Space\"]\n";
    const std::string broken =
        "[window]\nscale = 2\n[keys]\nleft = [\"Zed\"]\nfire = [\"Space\"]\n";
    struct Run {
        std::string settings;
        std::vector<std::string> keys;
        std::string expected;
        std::string stderrLine;
    };
    const Run runs[] = {
        {own,
         {"space", "Return", "z", "z", "x", "space", "Left", "q", "F1"},
         "Down Enter Left Left Right Down ArrowLeft q F1",
         ""},
        {broken,
         {"space", "Return", "Left", "space", "F1"},
         "Down Enter Left Down F1",
         "kelvotrane: " + file("s.toml") +
             ":4: keys.left: unknown key 'Zed'; left keeps its "
             "default\n"},
    };
    for (const Run& run : runs) {
        { std::ofstream(file("s.toml")) << run.settings; }
        Child game(startProcess(KV_GAME_BINARY,
                                {"--settings", file("s.toml"), "--record", file("demo.txt")},
                                KV_DATA_DIR, file("game.out"), file("game.err"), env.get()));
        ASSERT_TRUE(game.started());
        ASSERT_FALSE(focusGameWindow(env).empty()) << readWhole(file("game.err"));
        std::this_thread::sleep_for(2500ms);  // the title's first pass reads no keys
        for (const std::string& key : run.keys) {
            ASSERT_TRUE(xdotool(env, {"key", key}).has_value());
            std::this_thread::sleep_for(key == "space" ? 600ms : 150ms);
        }
        ASSERT_EQ(game.exitWithin(10s), 0) << readWhole(file("game.err"));
        EXPECT_EQ(pressNames(readWhole(file("demo.txt"))), run.expected);
        EXPECT_EQ(readWhole(file("game.err")), run.stderrLine);
        EXPECT_EQ(readWhole(file("s.toml")), run.settings) << "the file is never rewritten";
    }
}

// The settings file that is not there and a scale the desktop (1024 x 768) cannot hold: a line
// each, and the window opens at the largest scale that fits, 3 (960 x 720 at 4:3).
TEST_F(WindowTest, AMissingSettingsFileAndAScaleTooLargeAreALineEach) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    Child game(startProcess(KV_GAME_BINARY, {"--settings", file("none.toml"), "--scale", "16"},
                            KV_DATA_DIR, file("game.out"), file("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    const std::string window = focusGameWindow(env);
    ASSERT_FALSE(window.empty()) << readWhole(file("game.err"));
    const std::optional<std::string> geometry = xdotool(env, {"getwindowgeometry", window});
    ASSERT_TRUE(geometry.has_value());
    EXPECT_NE(geometry->find("Geometry: 960x720"), std::string::npos) << *geometry;
    ASSERT_TRUE(xdotool(env, {"key", "F1"}).has_value());
    ASSERT_EQ(game.exitWithin(10s), 0) << readWhole(file("game.err"));
    EXPECT_EQ(readWhole(file("game.err")),
              "kelvotrane: " + file("none.toml") +
                  ": there is no such file; using the default settings\n"
                  "kelvotrane: a scale of 16 does not fit the desktop (1024 x 768); the window "
                  "opens at 3, the largest that fits\n");
}

}  // namespace
}  // namespace kv
