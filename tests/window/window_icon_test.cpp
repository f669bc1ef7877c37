/*
 * Checks the window's icon at both ends: as the picture readShipIcon makes from the data folder,
 * and as the property the X server holds for the running game's window. The first test compares
 * that picture with the ship's sprite pixel by pixel, and expects width 0 where the file is absent
 * or damaged. The second, built only with X11, reads the property while the game runs and then
 * ends the game with F1. It takes its expected size from readShipIcon again, so it relies on the
 * first test for the picture itself.
 */
#include "app/window_icon.h"

#include <filesystem>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "window_fixture.h"

#ifdef KV_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kv {
namespace {

TEST(WindowIconTest, TheIconIsTheShipAsTheGameDrawsIt) {
    const IconPicture icon = readShipIcon({{"in the data folder", KV_DATA_DIR}});
    Pictures pictures;
    const auto ship = imageOf(sprites.VEXSHIP);
    ASSERT_EQ(icon.width, ship[0]);
    ASSERT_EQ(icon.height, ship[1]);
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            ASSERT_EQ(icon.colours[static_cast<std::size_t>(y) * icon.width + x],
                      imagePixel(ship, x, y));
    // No file, or a damaged one, is no icon: the game reports the file when it starts.
    EXPECT_EQ(readShipIcon({{"nowhere", "/nonexistent"}}).width, 0);
    WorkingDirectory scratch;
    writeBytes("VEXSHIP.GRH", memoryImage(bytesOfWords({200, 1, 0})));
    EXPECT_EQ(readShipIcon({{"here", std::filesystem::current_path()}}).width, 0);
}

#ifdef KV_HAVE_X11
// The window manager's icon property, as the window system holds it: width, height, then
// one ARGB word a pixel.
std::vector<unsigned long> iconProperty(const std::string& display, const std::string& window) {
    std::vector<unsigned long> words;
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return words;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A window without the property still gives Success, but with format 0 and a null pointer, so
    // all three are checked; the caller then gets an empty list.
    if (XGetWindowProperty(d, std::stoul(window), XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // For format 32 Xlib hands back an array of long, 8 bytes each on 64-bit Linux, so the
        // data can't be read as packed 32-bit words.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        words.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(d);
    return words;
}

TEST_F(WindowTest, TheWindowShowsTheShipAsItsIcon) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Environment env(
        {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    Child game(startProcess(KV_GAME_BINARY, {"--mute"}, KV_DATA_DIR, file("game.out"),
                            file("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    const std::string window = focusGameWindow(env);
    ASSERT_FALSE(window.empty()) << readWhole(file("game.err"));
    const std::vector<unsigned long> icon = iconProperty(x.display(), window);
    ASSERT_TRUE(xdotool(env, {"key", "F1"}).has_value());
    EXPECT_EQ(game.exitWithin(10s), 0) << readWhole(file("game.err"));

    const IconPicture ship = readShipIcon({{"in the data folder", KV_DATA_DIR}});
    ASSERT_GE(icon.size(), 2u);
    const unsigned long width = icon[0], height = icon[1];
    EXPECT_EQ(width, 4u * ship.width) << "four times the ship, to stay sharp";
    EXPECT_EQ(height, 4u * ship.height);
    ASSERT_EQ(icon.size(), 2 + width * height);
    int clear = 0, opaque = 0;
    // The top byte is alpha: 0xFF00AA00 >> 24 is 255 and counts as opaque, 0x00AA0000 >> 24 is 0
    // and counts as clear.
    for (std::size_t i = 2; i < icon.size(); ++i) ((icon[i] >> 24) == 0 ? clear : opaque)++;
    EXPECT_GT(clear, 0) << "the ship's black is left clear";
    EXPECT_GT(opaque, 0);
}
#endif

}  // namespace
}  // namespace kv
