/*
 * Runs the built game as a separate process and judges it from outside, by its exit status, its
 * two output streams and the files it leaves. Each test works in a scratch folder of its own,
 * which holds a small demo and is removed afterwards. Plain cases use run(), which returns once
 * the game has ended; the cases with pipes start the game, act as its reader, and then collect its
 * status with a time limit. The expected statuses are 2 for bad options, 1 for a demo that cannot
 * be used or an output that cannot be written, and 0 otherwise.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_fixture.h"
#include "records/demo_file.h"

namespace kv {
namespace {

// Counts line ends, so a last line without one is not counted: a result of 1 also shows that the
// message was ended properly.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The exit status, or -1; a program still running after a minute, waiting where it should
// not, is ended so that the test fails instead of hanging.
int waitAtMostAMinute(pid_t pid) {
    // 6000 rounds of 10 ms make the minute.
    for (int i = 0; i < 6000; ++i) {
        int wstatus = 0;
        // With WNOHANG the call returns 0 at once while the program still runs, and the loop goes
        // on to sleep.
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        // A program ended by a signal gives -1 as well, so no test takes a crash for an exit
        // status.
        if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // The killed process still has to be waited for, or it would stay behind as a zombie.
    waitProcess(pid);
    return -1;
}

// Returns when the last writer has closed its end. The descriptor must be blocking: on a
// non-blocking one, a pipe that is empty for a moment is an error, and the text would be cut short
// there.
std::string readToEnd(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        // Interrupted by a signal before any data came: read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Gives each test a scratch folder and a two-key demo in it. Files are named through file(), so
// that what the game writes is removed with the folder.
class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A string of its own, because mkdtemp fills in the X's in place.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-cli-XXXXXX").string();
        scratch_ = ::mkdtemp(pattern.data());
        std::ofstream(scratch_ + "/two.txt")
            << "kelvotrane-demo 1\nclock 0\nrules 2\n0 Space\n0 Space\n";
    }
    void TearDown() override { std::filesystem::remove_all(scratch_); }

    ProcessResult run(const std::vector<std::string>& args) {
        return runProcess(KV_GAME_BINARY, args, KV_DATA_DIR, scratch_);
    }
    std::string file(const std::string& name) const { return scratch_ + "/" + name; }

    std::string scratch_;
};

TEST_F(CommandLineTest, BadOptionsAreOneLineAndStatusTwo) {
    // An unknown option, a value that is no number, a missing value and a stray word.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--frames", "x"}, {"--scale"}, {"extra"}}) {
        const ProcessResult r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        // rfind from position 0 can match at the start alone, so this asks whether the text begins
        // with the prefix.
        EXPECT_EQ(r.err.rfind("kelvotrane: ", 0), 0u) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CommandLineTest, HelpAndVersion) {
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dump-screen FILE.json"), std::string::npos);
    const ProcessResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kelvotrane ", 0), 0u);
    // The name with its space takes 11 characters and the line end one, so more than 12 means that
    // a version stands between them.
    EXPECT_GT(version.out.size(), 12u);
    EXPECT_EQ(lineCount(version.out), 1);
}

TEST_F(CommandLineTest, OneHeadlessFrameAfterTwoKeysShowsThePanel) {
    const ProcessResult r = run({"--headless", "--playdemo", file("two.txt"), "--frames", "1",
                                 "--dump-screen", file("screen.json"), "--dump-state",
                                 file("state.json"), "--screenshot", file("shot.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "") << "only --timedemo prints figures";
    const std::string screen = readWhole(file("screen.json"));
    EXPECT_EQ(screen.rfind("{\"text\": [\n\"SCORE  0 ", 0), 0u) << screen;
    const std::size_t row22 = [&] {
        std::size_t at = 0;
        for (int row = 0; row < 22; ++row) at = screen.find('\n', at) + 1;
        return at;
    }();
    // The + 1 steps over the row's opening quote.
    EXPECT_EQ(screen.substr(row22 + 1, 16), "SHOOTS LEFT  50 ");
    EXPECT_NE(readWhole(file("state.json")).find("\"level\":1,"), std::string::npos);
    // A PNG file starts with one byte that is no letter, followed by these three.
    EXPECT_EQ(readWhole(file("shot.png")).substr(1, 3), "PNG");
}

TEST_F(CommandLineTest, TimedemoPrintsItsFigures) {
    // The F1 at frame 20 ends the run, so no --frames is needed and the count of frames is known.
    std::ofstream(file("quit.txt"))
        << "kelvotrane-demo 1\nclock 0\n0 Space\n0 Space\nframe 20 F1\n";
    const ProcessResult r = run({"--timedemo", file("quit.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("timedemo: 20 frames, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s virtual, "), std::string::npos);
    EXPECT_NE(r.out.find(" s real"), std::string::npos);
    EXPECT_EQ(lineCount(r.out), 1);
}

TEST_F(CommandLineTest, ADamagedOrMissingDemoStopsBeforeTheRun) {
    std::ofstream(file("bad.txt")) << "kelvotrane-demo 1\nclock 0\n0 Space\n0 Jump\n";
    const ProcessResult bad = run({"--timedemo", file("bad.txt"), "--dump-state", file("s.json")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "kelvotrane: demo " + file("bad.txt") +
                           " line 4: unknown key 'Jump' (expected F1, Left, Right, Down, Escape, "
                           "Enter, Space or one printable character)\n");
    // The demo is read before the run starts, so no state was written either.
    EXPECT_FALSE(std::filesystem::exists(file("s.json")));
    const ProcessResult missing = run({"--playdemo", file("none.txt"), "--headless"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(file("none.txt")), std::string::npos);
    EXPECT_EQ(lineCount(missing.err), 1);
}

TEST_F(CommandLineTest, FilesThatCannotBeWrittenAreReportedAfterTheRun) {
    const std::string noDir = file("no-such-dir/state.json");
    // The first output fails on opening, as its folder does not exist. /dev/full can be opened but
    // refuses the data, so the next two fail on writing; the fourth is good.
    const ProcessResult r = run({"--headless", "--playdemo", file("two.txt"), "--frames", "3",
                                 "--dump-state", noDir, "--record", "/dev/full", "--trace",
                                 "/dev/full", "--dump-screen", file("screen.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kelvotrane: cannot write " + noDir + ": No such file or directory"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kelvotrane: cannot write /dev/full: No space left on device"),
              std::string::npos)
        << r.err;
    // One line for each of the three failures: the first does not keep the others from being
    // tried.
    EXPECT_EQ(lineCount(r.err), 3) << r.err;
    EXPECT_TRUE(std::filesystem::exists(file("screen.json"))) << "the other dumps are written";
}

// Every output that cannot be written is one line after the run, and the run fails.
TEST_F(CommandLineTest, EachOutputToAFullDeviceIsOneLineAndAFailure) {
    const std::string demo = std::string(KV_BENCH_DIR) + "/demos/start_and_glide.txt";
    for (const char* option :
         {"--record", "--trace", "--tones", "--dump-state", "--dump-screen", "--screenshot"}) {
        const ProcessResult r = run({"--headless", "--playdemo", demo, option, "/dev/full"});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(lineCount(r.err), 1) << option << ": " << r.err;
        EXPECT_NE(r.err.find("/dev/full: No space left on device"), std::string::npos) << r.err;
    }
}

// An output named as the program's own output is written into it where it stands, whether it
// is a file (here, or added to with >>) or a pipe, and never replaces it.
class OutputsThatAreNotFiles : public CommandLineTest {
  protected:
    const std::string demo = std::string(KV_BENCH_DIR) + "/demos/start_and_glide.txt";
    // The tones of the demo, as written to a file.
    std::string tones() {
        // The same demo written to a plain file is what the other ways of writing are compared
        // with.
        const ProcessResult r = run({"--headless", "--playdemo", demo, "--tones", file("t.tsv")});
        EXPECT_EQ(r.status, 0) << r.err;
        return readWhole(file("t.tsv"));
    }
    // Starts the game with its output going into a pipe, whose end to read is returned in
    // `readEnd`. That end is open before the game's: the start does not return until the game
    // runs, and the game's end would wait for a reader.
    pid_t startWithPipedOutput(const std::vector<std::string>& args, int& readEnd) {
        const std::string fifo = file("pipe");
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Not the game's: a reader it held itself would keep its writes from ever failing.
        readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(readEnd, 0);
        // The errors go to a file and not into the pipe, so the reader sees the outputs alone. The
        // game is still running on return: the caller has to read or close the end and then wait
        // for the process.
        const pid_t pid = startProcess(KV_GAME_BINARY, args, KV_DATA_DIR, fifo, file("err.txt"));
        ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
        return pid;
    }
};

TEST_F(OutputsThatAreNotFiles, TonesToTheProgramsOwnOutputFileComeBeforeTheTimedemoLine) {
    const std::string expected = tones();
    // Guards the comparisons below, which would prove little with an empty text.
    ASSERT_GT(lineCount(expected), 5);
    const ProcessResult r = run({"--timedemo", demo, "--tones", "/dev/stdout"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // The line must begin exactly where the tones end, with nothing between and nothing
    // overwritten.
    EXPECT_EQ(r.out.find("timedemo: ", expected.size()), expected.size()) << r.out;

    // Added to a file with >>: what it held stays.
    const std::string out = file("out.txt");
    std::ofstream(out) << "before\n";
    // Opened without O_CLOEXEC, so the game inherits the descriptor under the same number and
    // /proc/self/fd names it there.
    const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const ProcessResult appended =
        run({"--headless", "--playdemo", demo, "--tones", "/proc/self/fd/" + std::to_string(fd)});
    ::close(fd);
    EXPECT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(readWhole(out), "before\n" + expected);
}

TEST_F(OutputsThatAreNotFiles, TonesAndStateGoDownAPipe) {
    const std::string expected = tones();
    int fd = -1;
    const pid_t pid = startWithPipedOutput(
        {"--headless", "--playdemo", demo, "--tones", "/dev/stdout", "--dump-state", "/dev/stdout"},
        fd);
    // Read before waiting: a pipe holds a limited amount, and a game blocked on a full one would
    // never exit.
    const std::string got = readToEnd(fd);
    ::close(fd);
    EXPECT_EQ(waitAtMostAMinute(pid), 0) << readWhole(file("err.txt"));
    EXPECT_EQ(got.substr(0, expected.size()), expected);
    EXPECT_EQ(got.find("{", expected.size()), expected.size()) << "then the state";
}

// A reader that stops early makes the write fail: one line, the run a failure, and no
// temporary of the other outputs left behind.
TEST_F(OutputsThatAreNotFiles, AReaderThatStopsIsAFailedWrite) {
    int fd = -1;
    const pid_t pid = startWithPipedOutput(
        {"--headless", "--playdemo", demo, "--trace", "/dev/stdout", "--record", file("rec.txt")},
        fd);
    ::close(fd);
    // A status of 1 and not -1: the broken pipe did not kill the game by its signal, so it could
    // still report the failure.
    EXPECT_EQ(waitAtMostAMinute(pid), 1);
    const std::string err = readWhole(file("err.txt"));
    EXPECT_EQ(err,
              "kelvotrane: cannot write /dev/stdout: Broken pipe (the program reading it stopped "
              "before the end)\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_))
        left.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order.
    std::sort(left.begin(), left.end());
    // The recording was still written although the trace failed. The other names are the fixture's
    // demo, the pipe and the error file.
    EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "pipe", "rec.txt", "two.txt"}));
}

// A named pipe that nothing reads yet is waited on, once the user has been told in one line.
TEST_F(OutputsThatAreNotFiles, ANamedPipeWithoutAReaderIsWaitedOn) {
    const std::string expected = tones();
    const std::string fifo = file("tones.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid =
        startProcess(KV_GAME_BINARY, {"--headless", "--playdemo", demo, "--tones", fifo},
                     KV_DATA_DIR, file("out.txt"), file("err.txt"));
    const std::string notice = "kelvotrane: waiting for a program to read " + fifo +
                               " (a named pipe: start its reader, or press Ctrl+C)\n";
    // Bounded, so that a program that waits without a word fails the test instead of hanging.
    for (int i = 0; i < 3000 && readWhole(file("err.txt")) != notice; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The game is ended before the assertion below leaves the test, or it would go on waiting for
    // a reader.
    if (readWhole(file("err.txt")) != notice) {
        ::kill(pid, SIGKILL);
        waitProcess(pid);
    }
    ASSERT_EQ(readWhole(file("err.txt")), notice);
    // Opening the pipe for reading is what lets the waiting game go on.
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readToEnd(fd), expected);
    ::close(fd);
    EXPECT_EQ(waitAtMostAMinute(pid), 0);
    // Unchanged since the wait: the notice is given once and no error follows it.
    EXPECT_EQ(readWhole(file("err.txt")), notice);
}

TEST_F(CommandLineTest, RecordingAHeadlessRunAndTimingItGiveTheSameState) {
    const ProcessResult recorded =
        run({"--headless", "--playdemo", file("two.txt"), "--frames", "5", "--record",
             file("rec.txt"), "--dump-state", file("a.json"), "--tones", file("a.tsv")});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // No --frames here: the recording itself has to end the run.
    const ProcessResult replayed = run(
        {"--timedemo", file("rec.txt"), "--dump-state", file("b.json"), "--tones", file("b.tsv")});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(readWhole(file("a.json")), readWhole(file("b.json")));
    EXPECT_EQ(readWhole(file("a.tsv")), readWhole(file("b.tsv")));
    // The recording of 5 frames replays as 6, with the state and tones still the same as those
    // compared above.
    EXPECT_EQ(replayed.out.rfind("timedemo: 6 frames", 0), 0u) << replayed.out;
}

}  // namespace
}  // namespace kv
