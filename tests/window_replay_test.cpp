#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_file.h"
#include "process_fixture.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

bool onPath(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::filesystem::path(dir) / name)) return true;
    return false;
}

// A virtual X display of the test's own, on whatever display number is free.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number once it takes connections.
        pollfd ready{fds[0], POLLIN, 0};
        char number[16] = {};
        if (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], number, sizeof number - 1) > 0)
            name_ = ":" + std::string(number, std::strcspn(number, "\n"));
        close(fds[0]);
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitProcess(pid_);
    }
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Kills a process still running when the test ends early, and reaps it.
class KillOnExit {
  public:
    explicit KillOnExit(pid_t pid) : pid_(pid) {}
    ~KillOnExit() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    KillOnExit(const KillOnExit&) = delete;
    KillOnExit& operator=(const KillOnExit&) = delete;
    // Waits for the end; the exit status, or -1.
    int wait() {
        const int status = waitProcess(pid_);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_;
};

class WindowReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-win-XXXXXX").string();
        scratch_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }
    std::string file(const std::string& name) const { return scratch_ + "/" + name; }

    // xdotool's first line of output, or empty.
    std::string xdotool(Environment& env, const std::vector<std::string>& args) {
        const ProcessResult r = runProcess("xdotool", args, scratch_, scratch_, env.get());
        return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : std::string{};
    }

    std::string scratch_;
};

// Plays a short game in a real window with real key events, ended by F1 or by closing the
// window, and replays its recording headless: the end state and picture must be the same.
TEST_F(WindowReplayTest, ARecordedSessionReplaysToTheSameStateAndPicture) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // The desktop libraries behind the window keep a few allocations to the end of the
    // process (the message bus among them); those are not the game's to free.
    Environment env(
        {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "closed" : "F1");
        const pid_t game =
            startProcess(KV_GAME_BINARY,
                         {"--speed", "400", "--record", file("demo.txt"), "--dump-state",
                          file("a.json"), "--screenshot", file("a.png")},
                         KV_DATA_DIR, file("game.out"), file("game.err"), env.get());
        ASSERT_GT(game, 0);
        KillOnExit guard(game);
        std::string window;
        for (int i = 0; i < 100 && window.empty(); ++i) {
            window = xdotool(env, {"search", "--name", "KELVOTRANE"});
            if (window.empty()) std::this_thread::sleep_for(100ms);
        }
        ASSERT_FALSE(window.empty()) << readWhole(file("game.err"));
        xdotool(env, {"windowfocus", "--sync", window});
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
            kill(game, SIGTERM);  // the window system's quit, as when the window is closed
        } else {
            press("F1", 0ms);
        }
        ASSERT_EQ(guard.wait(), 0) << readWhole(file("game.err"));

        const Demo demo = parseDemo(readWhole(file("demo.txt")));
        ASSERT_GE(demo.presses.size(), 7u) << readWhole(file("demo.txt"));
        EXPECT_EQ(demo.presses.back().key, "F1");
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
