/*
 * Replays one demo in a separate process under limits and turns the outcome into a ChildReplay.
 * replayInChild starts the configured program with the `replay` command, sends the demo down one
 * pipe and collects the answer from another; replayCommand is the code that answers there. Both
 * sides depend on the line that verdictLine writes and readVerdict parses, so those two must
 * change together. While the child works, the parent's loop watches the wall clock and asks
 * keepGoing at each tick.
 */
#include "board/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

extern char** environ;

namespace kv::board {

namespace {

// The sanitizers reserve terabytes of address space for their shadow memory, so an address
// space limit would stop a sanitized build's replay before it begins.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

// The child's verdict line: "reached SCORE LEVEL FRAMES RULES GAME_NS" or
// "rejected RULES REASON".
std::string verdictLine(const ReplayVerdict& v) {
    std::ostringstream out;
    if (v.reached)
        out << "reached " << v.score << ' ' << v.level << ' ' << v.frames << ' ' << v.rules << ' '
            << v.gameNs;
    else
        out << "rejected " << v.rules << ' ' << v.reason;
    return out.str();
}

// An unknown first word, a missing number or an empty reason gives false, which replayInChild
// reports as Crashed. "reached 1200 3 5400 7 90000000000" reads as score 1200, level 3, 5400
// frames, rules 7 and a game of 90 s.
bool readVerdict(const std::string& text, ReplayVerdict& v) {
    std::istringstream in(text);
    std::string kind;
    in >> kind;
    if (kind == "reached") {
        v.reached = true;
        return static_cast<bool>(in >> v.score >> v.level >> v.frames >> v.rules >> v.gameNs);
    }
    if (kind == "rejected") {
        v.reached = false;
        if (!(in >> v.rules)) return false;
        // Drops the one space after the number, so the reason in "rejected 7 bad header" starts at
        // "bad".
        in.get();
        std::getline(in, v.reason);
        return !v.reason.empty();
    }
    return false;
}

// A pipe may take only part of the data at a time. An error, such as a child that exited without
// reading, ends the loop quietly: the child's exit status and output then decide the result.
void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The soft CPU limit sends SIGXCPU and the hard one SIGKILL, but SIGKILL can come from elsewhere
// too, so the text leaves both open.
std::string signalReason(int signal, const ReplayLimits& limits) {
    if (signal == SIGXCPU || signal == SIGKILL)
        return "its replay ran out of CPU time (" + std::to_string(std::lround(limits.cpuSeconds)) +
               " s) or was stopped";
    return std::string("its replay crashed (") + strsignal(signal) + ")";
}

}  // namespace

ChildReplay replayInChild(const VerifierSetup& setup, const std::string& demo,
                          const std::function<bool()>& keepGoing, double tickSeconds) {
    ChildReplay out;
    std::vector<std::string> argv = {setup.program, "replay", "--longest",
                                     std::to_string(setup.limits.gameSeconds)};
    if (!setup.dataDir.empty()) {
        argv.push_back("--data");
        argv.push_back(setup.dataDir);
    }
    // These pointers reach into argv, which must stay unchanged until execve. They are built
    // before the fork because allocating in the child of a threaded process can deadlock.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int input[2], output[2];
    // Close-on-exec keeps these ends out of replays that other threads start; a stray copy of a
    // write end would hold back the end of file. The copies dup2 makes lack the flag and survive
    // the exec.
    if (pipe2(input, O_CLOEXEC) != 0) return {ChildReplay::Kind::Crashed, {}, "no pipe"};
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return {ChildReplay::Kind::Crashed, {}, "no pipe"};
    }
    const ReplayLimits limits = setup.limits;
    const rlim_t cpu = static_cast<rlim_t>(std::ceil(limits.cpuSeconds));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        dup2(input[0], 0);
        dup2(output[1], 1);
        // A worker killed meanwhile takes its replay with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would come.
        if (getppid() != parent) _exit(1);
        const rlimit cpuLimit{cpu, cpu + 1};
        setrlimit(RLIMIT_CPU, &cpuLimit);
        if (kLimitAddressSpace) {
            const rlimit memory{limits.memoryBytes, limits.memoryBytes};
            setrlimit(RLIMIT_AS, &memory);
        }
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    close(input[0]);
    // A write end left open here would keep read from ever seeing the end of the output.
    close(output[1]);
    if (pid < 0) {
        close(input[1]);
        close(output[0]);
        return {ChildReplay::Kind::Crashed, {}, "cannot start a replay"};
    }
    // A demo is at most a megabyte, which a pipe takes while the child reads it.
    signal(SIGPIPE, SIG_IGN);
    writeAll(input[1], demo);
    close(input[1]);

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto nextTick = started + std::chrono::duration<double>(tickSeconds);
    const auto deadline = started + std::chrono::duration<double>(limits.wallSeconds);
    std::string text;
    bool stopped = false, late = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            late = true;
            break;
        }
        if (now >= nextTick) {
            if (!keepGoing()) {
                stopped = true;
                break;
            }
            nextTick = now + std::chrono::duration<double>(tickSeconds);
        }
        const auto until = std::min(nextTick, deadline);
        // The cast rounds down, so 0.4 ms left would give 0 and poll would spin; the extra 1 makes
        // it wait.
        const int ms =
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
            1;
        pollfd p{output[0], POLLIN, 0};
        const int ready = poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output past about 64 KB is still read but dropped, so the child does not block on a full
        // pipe and the text stays bounded.
        if (text.size() < 65536) text.append(buffer, static_cast<std::size_t>(n));
    }
    close(output[0]);
    if (stopped || late) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Both cases come before the signal check, which would take this function's own SIGKILL for
    // CPU time running out.
    if (stopped) return {ChildReplay::Kind::Stopped, {}, "stopped"};
    if (late) {
        out.kind = ChildReplay::Kind::Crashed;
        out.reason =
            "its replay took longer than " + std::to_string(std::lround(limits.wallSeconds)) + " s";
        return out;
    }
    if (WIFSIGNALED(status)) {
        out.kind = ChildReplay::Kind::Crashed;
        out.reason = signalReason(WTERMSIG(status), limits);
        return out;
    }
    const std::string line = text.substr(0, text.find('\n'));
    // replayCommand's status 3 ends here too, with its reason as the line, so the run is not
    // counted as rejected.
    if (WEXITSTATUS(status) != 0 || !readVerdict(line, out.verdict)) {
        out.kind = ChildReplay::Kind::Crashed;
        out.reason = "its replay could not run" + (line.empty() ? "" : ": " + line);
        return out;
    }
    out.kind = ChildReplay::Kind::Done;
    return out;
}

int replayCommand(double longestSeconds) {
    // At most a little over what the front takes.
    std::string demo;
    char buffer[65536];
    // The last read falls short and fails, yet gcount still holds its bytes: 70000 bytes arrive as
    // 65536 and 4464.
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
        demo.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
        if (demo.size() > (std::size_t{2} << 20)) {
            std::cout << "rejected 0 the demo is larger than 2 MB\n";
            return 0;
        }
    }
    const ReplayVerdict verdict = replayDemo(demo, longestSeconds);
    if (verdict.broken) {
        // The machine's own fault (its data files), not the demo's: no verdict.
        std::cout << verdict.reason << '\n';
        return 3;
    }
    std::cout << verdictLine(verdict) << '\n' << std::flush;
    return 0;
}

}  // namespace kv::board
