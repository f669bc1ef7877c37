// Faults a user can meet, through the program as it is started: one line on stderr naming the
// problem and what to do, the right exit status, and nothing half-written left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_fixture.h"
#include "window_fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The list drives both the copy in SetUp and the test parameters, so a name added here is copied
// and then damaged in turn. Each name has to be spelled as it is in KV_DATA_DIR.
constexpr const char* kDataFiles[] = {"EXPLODE.SET", "EXPLODE.GRH", "VEXSHIP.SET",  "VEXSHIP.GRH",
                                      "ALIEN1.SET",  "ALIEN1.GRH",  "BLANK.SET",    "BLANK.GRH",
                                      "ALIEN2.SET",  "ALIEN2.GRH",  "ALIEN3.SET",   "ALIEN3.GRH",
                                      "BULLET.SET",  "BULLET.GRH",  "fuelbar1.SET", "fuelbar1.GRH"};

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers must
// know that the file is there.
std::vector<char> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The braces still pick the iterator-range constructor, because a stream iterator does not
    // convert to char.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<char>& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the game is started.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A copy of the sixteen picture files in a directory of the test's own, the game run there.
class FaultTest : public ::testing::Test {
  protected:
    // A failed assertion here ends SetUp and gtest then skips the test body, so no test runs
    // without its scratch directory.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kv-fault-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // mkdtemp replaces the X's in the string itself, so the path is only known after the call.
        scratch_ = pattern;
        fs::create_directory(data());
        // Tests damage and delete these files, so they work on copies and leave KV_DATA_DIR as it
        // was.
        for (const char* name : kDataFiles)
            fs::copy_file(fs::path(KV_DATA_DIR) / name, data() / name);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    fs::path data() const { return fs::path(scratch_) / "data"; }
    // Outputs go beside the data directory, not into it, since leftBehind does not look inside
    // data.
    std::string out(const std::string& name) const { return scratch_ + "/" + name; }
    // The game's working directory is data(), so paths for its outputs are given in full through
    // out().
    ProcessResult run(const std::vector<std::string>& args) {
        return runProcess(KV_GAME_BINARY, args, data().string(), scratch_);
    }
    // Everything in the scratch directory but the data and the caught output.
    std::vector<std::string> leftBehind() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch_)) {
            const std::string name = e.path().filename().string();
            if (name != "data" && name != "stdout.txt" && name != "stderr.txt")
                names.push_back(name);
        }
        // Directory iteration has no fixed order. Sorting lets tests compare with a plain list,
        // which must itself be written in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string scratch_;
};

// The reason is matched against the start of the line and the advice against its end. Numbers that
// differ from file to file fall between the two and are not checked.
struct Damage {
    const char* what;
    void (*apply)(const fs::path& file);
    const char* reason;  // what the line says after "NAME: "
    const char* advice;  // how the line ends
};

const Damage kDamages[] = {
    {"missing", [](const fs::path& f) { fs::remove(f); }, "not found in the working directory",
     "(run the game from its data folder, or reinstall it)"},
    {"truncated",
     [](const fs::path& f) {
         std::vector<char> bytes = bytesOf(f);
         // Keeps the 7-byte header whole and half of the data: a file of 107 bytes becomes 7 + 50
         // = 57. The header then promises more than follows. The subtraction is unsigned, so the
         // file must hold at least 7 bytes.
         bytes.resize(7 + (bytes.size() - 7) / 2);
         writeAll(f, bytes);
     },
     "truncated: its header gives ", "(reinstall the data files)"},
    {"wrong signature",
     [](const fs::path& f) {
         std::vector<char> bytes = bytesOf(f);
         // 'M' is 0x4D, the byte the expected message quotes.
         bytes[0] = 'M';
         writeAll(f, bytes);
     },
     "not a memory-image file: it starts with byte 0x4D, not 0xFD", "(reinstall the data files)"},
    {"damaged header",
     [](const fs::path& f) {
         std::vector<char> bytes = bytesOf(f);
         // With both bytes 0xFF the length is 65535 in either byte order. No data is added to
         // match, yet the expected complaint is about room in the destination, not about
         // truncation.
         bytes[5] = bytes[6] = static_cast<char>(0xFF);  // a data length of 65535
         writeAll(f, bytes);
     },
     "data is 65535 bytes, more than the ", "(reinstall the data files)"},
};

// Each file name is a test of its own, with a fresh scratch directory, while the kinds of damage
// share one directory in a loop.
class EveryDataFileTest : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryDataFileTest, EachFaultIsOneLineNamingTheFileAndStatusOne) {
    const std::string name = GetParam();
    const std::vector<char> good = bytesOf(data() / name);
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        // Undoes the damage of the round before. After "missing" it also creates the file again,
        // without which the next round would have no bytes to cut.
        writeAll(data() / name, good);
        d.apply(data() / name);
        // Three outputs are asked for so that a run which wrote any of them before failing would
        // be caught by leftBehind below.
        const ProcessResult r =
            run({"--headless", "--frames", "1", "--record", out("rec.txt"), "--trace",
                 out("trace.jsonl"), "--dump-state", out("state.json")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(startsWith(r.err, "kelvotrane: " + name + ": " + d.reason)) << r.err;
        EXPECT_TRUE(endsWith(r.err, std::string(d.advice) + "\n")) << r.err;
        // Together with the check that the text ends in a newline, a count of one means exactly
        // one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(leftBehind(), std::vector<std::string>{}) << "outputs of a failed run";
    }
}

// Test names of the file names: EXPLODE_SET and so on.
std::string testName(const ::testing::TestParamInfo<const char*>& param) {
    // gtest takes only letters, digits and underscores in parameter names, so the dot has to go.
    std::string n = param.param;
    std::replace(n.begin(), n.end(), '.', '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(SixteenFiles, EveryDataFileTest, ::testing::ValuesIn(kDataFiles),
                         testName);

TEST_F(FaultTest, AFailedRunKeepsTheFilesItWouldHaveReplaced) {
    std::ofstream(out("rec.txt")) << "an older demo\n";
    // One missing picture file is enough to make the run fail after its arguments named rec.txt as
    // an output.
    fs::remove(data() / "BULLET.GRH");
    const ProcessResult r = run(
        {"--headless", "--frames", "1", "--record", out("rec.txt"), "--tones", out("tones.tsv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readWhole(out("rec.txt")), "an older demo\n");
    // Neither tones.tsv nor a temporary may appear next to the old demo.
    EXPECT_EQ(leftBehind(), std::vector<std::string>{"rec.txt"});
}

TEST_F(FaultTest, ARunThatEndsWellPutsItsOutputsInPlaceAndNoTemporaries) {
    std::ofstream(out("demo.txt")) << "kelvotrane-demo 1\nclock 0\nrules 2\n0 Space\n0 Space\n";
    std::ofstream(out("state.json")) << "an older dump, longer than the new one will be......\n";
    // A relative link target is resolved from the link's own directory, so this names state.json
    // in the scratch directory although the game runs in data.
    fs::create_symlink("state.json", out("link.json"));
    // The outputs cover a new file, a link to an existing file and a device, and all must succeed
    // in one run.
    const ProcessResult r = run({"--headless", "--playdemo", out("demo.txt"), "--frames", "2",
                                 "--record", out("rec.txt"), "--dump-state", out("link.json"),
                                 "--dump-screen", "/dev/null", "--screenshot", out("shot.png")});
    // The checks below read the outputs, so they are pointless after a failed run.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(leftBehind(), (std::vector<std::string>{"demo.txt", "link.json", "rec.txt",
                                                      "shot.png", "state.json"}));
    EXPECT_TRUE(fs::is_symlink(out("link.json"))) << "the link stays, the file it names is new";
    // rfind from position 0 can match only at the very start, so this is a prefix test. It shows
    // that the dump went through the link and replaced the older text.
    EXPECT_EQ(readWhole(out("state.json")).rfind("{\"titleX\":", 0), 0u);
    EXPECT_TRUE(startsWith(readWhole(out("rec.txt")), "kelvotrane-demo 1\n"));
    // Made as any new file is, not with a temporary's private mode.
    EXPECT_NE(fs::status(out("rec.txt")).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(FaultTest, AFullDiskSaysToFreeSpaceNotToNameAnotherFolder) {
    // Every write to /dev/full fails as on a full disk.
    const ProcessResult r = run({"--headless", "--frames", "1", "--dump-state", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    // The whole of stderr is compared, so the path, the system's reason and the advice are all
    // fixed.
    EXPECT_EQ(r.err,
              "kelvotrane: cannot write /dev/full: No space left on device (free some space on "
              "the disk)\n");
}

// Uses startProcess directly because run() takes no environment. Stderr therefore lands in
// game.err, which the test reads itself.
TEST_F(FaultTest, WithoutADisplayTheWindowSaysSoAndNamesHeadless) {
    // A runtime directory of its own: without one the desktop libraries SDL tries print a
    // complaint of their own.
    Environment env({"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + scratch_});
    std::ofstream(out("two.txt")) << "kelvotrane-demo 1\nclock 0\nrules 2\n0 Space\n0 Space\n";
    // Bounded even if some window opened after all.
    Child game(startProcess(KV_GAME_BINARY, {"--playdemo", out("two.txt"), "--frames", "1"},
                            data().string(), out("game.out"), out("game.err"), env.get()));
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.exitWithin(20s), 1);
    const std::string err = readWhole(out("game.err"));
    EXPECT_TRUE(startsWith(err, "kelvotrane: cannot open a window")) << err;
    EXPECT_NE(err.find("--headless runs without one"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace kv
