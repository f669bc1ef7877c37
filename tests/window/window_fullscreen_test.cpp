#include <regex>
#include <string>

#include "window_fixture.h"

#ifdef KV_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace kv {
namespace {

#ifdef KV_HAVE_X11
// What the window shows, read back from the X server: a hash of every pixel and the first
// and last rows that are not all black.
struct Shown {
    int width = 0, height = 0;
    unsigned long long hash = 0;
    int firstRow = -1, lastRow = -1;
};

Shown shownIn(const std::string& display, const std::string& windowId) {
    Shown shown;
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return shown;
    const Window w = std::stoul(windowId);
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    if (XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        shown.width = a.width;
        shown.height = a.height;
        for (int y = 0; y < a.height; ++y) {
            bool lit = false;
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFFu;
                shown.hash = shown.hash * 1000003u + p;
                lit = lit || p != 0;
            }
            if (lit && shown.firstRow < 0) shown.firstRow = y;
            if (lit) shown.lastRow = y;
        }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return shown;
}

// Without a window manager to grant fullscreen the window keeps its size and place; the
// picture must stay where it was, and come back the same after the second Alt+Enter.
TEST_F(WindowTest, AltEnterKeepsThePictureInPlaceAndTheRunReportsItsStats) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    Child game(startProcess(KV_GAME_BINARY, {"--mute", "--stats"}, KV_DATA_DIR, file("game.out"),
                            file("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    const std::string window = focusGameWindow(env);
    ASSERT_FALSE(window.empty()) << readWhole(file("game.err"));
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(xdotool(env, {"key", "space"}).has_value());  // to the still play prompt
    std::this_thread::sleep_for(1000ms);
    const Shown before = shownIn(x.display(), window);
    ASSERT_GT(before.width, 0);
    ASSERT_GE(before.firstRow, 0) << "nothing shown";
    for (const char* toggle : {"first", "second"}) {
        ASSERT_TRUE(xdotool(env, {"key", "alt+Return"}).has_value());
        std::this_thread::sleep_for(700ms);
        const Shown now = shownIn(x.display(), window);
        EXPECT_EQ(now.width, before.width) << toggle;
        EXPECT_EQ(now.height, before.height) << toggle;
        EXPECT_EQ(now.firstRow, before.firstRow) << toggle;
        EXPECT_EQ(now.lastRow, before.lastRow) << toggle;
        EXPECT_EQ(now.hash, before.hash) << toggle;
    }
    ASSERT_TRUE(xdotool(env, {"key", "F1"}).has_value());
    EXPECT_EQ(game.exitWithin(10s), 0) << readWhole(file("game.err"));
    // The title animated, so there were presents; the space press drew the prompt. A present
    // begun ahead of its grid point may end before it: its lateness is below 0.
    const std::string err = readWhole(file("game.err"));
    EXPECT_TRUE(std::regex_search(
        err, std::regex("stats: [0-9.]+ s real, [1-9][0-9]* presents, lateness p50 -?[0-9.]+ ms "
                        "p99 -?[0-9.]+ ms, key-to-picture mean [0-9.]+ ms max [0-9.]+ ms over "
                        "[1-9][0-9]* presses, CPU [0-9.]+ %\n")))
        << err;
}
#endif

}  // namespace
}  // namespace kv
