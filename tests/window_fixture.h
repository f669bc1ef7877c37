#pragma once
// Real windows for the tests: a virtual X server of the test's own and the game in it,
// driven by real key events.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_fixture.h"

namespace kv {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A started process that is killed and reaped when it goes out of scope, however the test
// ends.
class Child {
  public:
    // stopSignal: how to end it if it still runs at the end; a server given SIGTERM cleans up
    // after itself.
    explicit Child(pid_t pid, int stopSignal = SIGKILL) : pid_(pid), stopSignal_(stopSignal) {}
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, stopSignal_);
        if (stopSignal_ != SIGKILL && exitWithin(3000ms)) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0 || ended_; }
    bool running() { return pid_ > 0 && !reap(WNOHANG); }
    // The exit status (-1 when killed) once it has ended within `limit`; nothing if it has
    // not ended by then.
    std::optional<int> exitWithin(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (pid_ > 0 && !reap(WNOHANG)) {
            if (Clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        if (!ended_) return std::nullopt;
        return WIFEXITED(wstatus_) ? WEXITSTATUS(wstatus_) : -1;
    }

  private:
    bool reap(int flags) {
        const pid_t done = waitpid(pid_, &wstatus_, flags);
        if (done == 0) return false;
        ended_ = done == pid_;
        pid_ = 0;
        return true;
    }

    pid_t pid_;
    int stopSignal_;
    bool ended_ = false;
    int wstatus_ = 0;
};

// A virtual X server on whatever display number is free: it picks one and writes it out.
class XServer {
  public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp", nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        server_.emplace(pid, SIGTERM);
        pollfd ready{fds[0], POLLIN, 0};
        char number[16] = {};
        if (pid > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], number, sizeof number - 1) > 0)
            display_ = std::string(":").append(number, std::strcspn(number, "\n"));
        close(fds[0]);
    }
    const std::string& display() const { return display_; }

  private:
    std::optional<Child> server_;
    std::string display_;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kv-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
    }
    void TearDown() override {
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }
    std::string file(const std::string& name) const { return scratch_ + "/" + name; }

    // Runs xdotool to its end, at most `limit`; its output, or nothing on failure.
    std::optional<std::string> xdotool(Environment& env, const std::vector<std::string>& args,
                                       std::chrono::milliseconds limit = 5000ms) {
        Child tool(startProcess("xdotool", args, scratch_, file("xdotool.out"), file("xdotool.err"),
                                env.get()));
        if (!tool.started() || tool.exitWithin(limit) != 0) return std::nullopt;
        return readWhole(file("xdotool.out"));
    }

    // The game's window, once it has appeared and taken the focus; empty if it never did.
    std::string focusGameWindow(Environment& env) {
        const std::optional<std::string> found =
            xdotool(env, {"search", "--sync", "--name", "KELVOTRANE"}, std::chrono::seconds(20));
        if (!found.has_value()) return {};
        const std::string window = found->substr(0, found->find('\n'));
        if (!xdotool(env, {"windowfocus", "--sync", window}).has_value()) return {};
        return window;
    }

    std::string scratch_;
};

}  // namespace kv
