#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_fixture.h"
#include "records/demo_file.h"

namespace kv {
namespace {

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--frames", "x"}, {"--scale"}, {"extra"}}) {
        const ProcessResult r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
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
    EXPECT_EQ(screen.substr(row22 + 1, 16), "SHOOTS LEFT  50 ");
    EXPECT_NE(readWhole(file("state.json")).find("\"level\":1,"), std::string::npos);
    EXPECT_EQ(readWhole(file("shot.png")).substr(1, 3), "PNG");
}

TEST_F(CommandLineTest, TimedemoPrintsItsFigures) {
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
    EXPECT_FALSE(std::filesystem::exists(file("s.json")));
    const ProcessResult missing = run({"--playdemo", file("none.txt"), "--headless"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(file("none.txt")), std::string::npos);
    EXPECT_EQ(lineCount(missing.err), 1);
}

TEST_F(CommandLineTest, FilesThatCannotBeWrittenAreReportedAfterTheRun) {
    const std::string noDir = file("no-such-dir/state.json");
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
    EXPECT_EQ(lineCount(r.err), 3) << r.err;
    EXPECT_TRUE(std::filesystem::exists(file("screen.json"))) << "the other dumps are written";
}

TEST_F(CommandLineTest, RecordingAHeadlessRunAndTimingItGiveTheSameState) {
    const ProcessResult recorded =
        run({"--headless", "--playdemo", file("two.txt"), "--frames", "5", "--record",
             file("rec.txt"), "--dump-state", file("a.json"), "--tones", file("a.tsv")});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const ProcessResult replayed = run(
        {"--timedemo", file("rec.txt"), "--dump-state", file("b.json"), "--tones", file("b.tsv")});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(readWhole(file("a.json")), readWhole(file("b.json")));
    EXPECT_EQ(readWhole(file("a.tsv")), readWhole(file("b.tsv")));
    EXPECT_EQ(replayed.out.rfind("timedemo: 6 frames", 0), 0u) << replayed.out;
}

}  // namespace
}  // namespace kv
