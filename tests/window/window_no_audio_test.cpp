// A machine without an audio device: the window's game plays on, silent, and says so once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "process_fixture.h"
#include "window_fixture.h"

namespace kv {
namespace {

// Runs the game in a virtual X server under an audio driver name SDL does not know, feeding it a
// short demo. The run must end with status 0, leave one line on stderr and dump a state that has
// reached level 1.
TEST_F(WindowTest, WithoutAnAudioDeviceTheGamePlaysSilentAndSaysSoOnce) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    Environment env({"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=no-such-device",
                     "ASAN_OPTIONS=detect_leaks=0"});
    // The temporary stream closes at the end of this statement, so the demo is fully on disk
    // before the game starts.
    std::ofstream(file("two.txt")) << "kelvotrane-demo 1\nclock 0\nrules 2\n0 Space\n0 Space\n";
    Child game(startProcess(KV_GAME_BINARY,
                            {"--playdemo", file("two.txt"), "--frames", "3", "--speed", "2000",
                             "--dump-state", file("state.json")},
                            KV_DATA_DIR, file("game.out"), file("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    // A timeout yields an empty optional and a kill yields -1; neither equals 0, so both fail
    // here.
    ASSERT_EQ(game.exitWithin(20s), 0) << readWhole(file("game.err"));
    const std::string err = readWhole(file("game.err"));
    EXPECT_TRUE(startsWith(err, "kelvotrane: no audio device (")) << err;
    EXPECT_TRUE(endsWith(err, "); playing without sound\n")) << err;
    // With the prefix and suffix checks, a single newline means stderr holds that message alone;
    // the reason in parentheses stays free.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(readWhole(file("state.json")).find("\"level\":1,"), std::string::npos)
        << "the game played on";
}

}  // namespace
}  // namespace kv
