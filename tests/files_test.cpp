/*
 * Calls readFile in the test's own process on small images written to a working directory, and
 * checks either the bytes copied or the status and message with which the program would end. The
 * first fixture looks in the working directory alone; the one derived from it sets a list of three
 * folders and clears it again, since that list outlives a test. The last test reads no data file
 * and checks only which folders standardDataFolders lists, and in what order.
 */
#include "machine/files.h"

#include <array>
#include <filesystem>
#include <functional>

#include "data_dir_fixture.h"
#include "machine_fixture.h"

namespace kv {
namespace {

class ReadFileTest : public MachineTest {
  protected:
    // As a member it is in place before SetUp runs and lasts until after TearDown, so a derived
    // fixture can create folders by relative name.
    WorkingDirectory dir_;
};

TEST_F(ReadFileTest, CopiesOnlyTheDataToTheFrontOfTheDestination) {
    std::vector<std::uint8_t> file = memoryImage({1, 2, 3});
    // The header still gives 3 data bytes, so these three must be neither copied nor counted.
    file.insert(file.end(), {9, 9, 9});  // past the data: not part of it
    writeBytes("A.SET", file);
    std::array<std::uint8_t, 6> destination;
    // 0xAA occurs nowhere in the file, so any byte that still holds it was not written.
    destination.fill(0xAA);
    EXPECT_EQ(readFile("A.SET", destination), 3u);
    EXPECT_EQ(destination, (std::array<std::uint8_t, 6>{1, 2, 3, 0xAA, 0xAA, 0xAA}));
}

TEST_F(ReadFileTest, TakesANameThatDiffersOnlyInCaseButPrefersTheExactOne) {
    // The lower-case file has to be read while it is alone. Once the exact name exists beside it,
    // that one wins, which also means the test needs a file system that tells case apart.
    writeBytes("alien1.set", memoryImage({1}));
    std::array<std::uint8_t, 1> got{};
    readFile("ALIEN1.SET", got);
    EXPECT_EQ(got[0], 1);

    writeBytes("ALIEN1.SET", memoryImage({2}));
    readFile("ALIEN1.SET", got);
    EXPECT_EQ(got[0], 2);
}

TEST_F(ReadFileTest, ReadsNothingOutsideTheWorkingDirectory) {
    std::filesystem::create_directory("sub");
    writeBytes("sub/A.SET", memoryImage({1}));
    // Both files exist, so the names with a slash are refused for their form and not because
    // nothing is there.
    writeBytes("A.SET", memoryImage({1}));
    for (const char* name : {"sub/A.SET", "./A.SET", "sub\\A.SET", "", ".", ".."}) {
        std::array<std::uint8_t, 1> got{};
        const ProgramExit exit = exitOf([&] { readFile(name, got); });
        EXPECT_EQ(exit.status, 1) << name;
        EXPECT_NE(exit.message.find("not a bare file name"), std::string::npos) << exit.message;
    }
}

// Here room is how many bytes of the buffer readFile is offered, and reason is the start of the
// expected message.
struct BadFile {
    const char* what;
    std::function<void()> make;  // leaves A.SET (or nothing) in the working directory
    std::size_t room;
    const char* reason;
};

TEST_F(ReadFileTest, BadFilesEndTheProgramWithOneLineAndWriteNothingPastTheDestination) {
    const BadFile cases[] = {
        {"missing", [] {}, 8, "A.SET: not found in the working directory ("},
        {"empty", [] { writeBytes("A.SET", {}); }, 8,
         "A.SET: not a memory-image file: 0 bytes, shorter than the 7-byte header"},
        {"shorter than the header",
         [] {
             writeBytes("A.SET", {0xFD, 0, 0});
         },
         8, "A.SET: not a memory-image file: 3 bytes, shorter than the 7-byte header"},
        {"wrong signature",
         [] {
             auto file = memoryImage({1, 2});
             file[0] = 'B';
             writeBytes("A.SET", file);
         },
         8, "A.SET: not a memory-image file: it starts with byte 0x42, not 0xFD"},
        {"truncated",
         [] {
             auto file = memoryImage({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
             // The header says 10 but 4 bytes follow. The room of 16 is more than 10, so the size
             // check passes and truncation is what gets reported.
             file.resize(7 + 4);
             writeBytes("A.SET", file);
         },
         16, "A.SET: truncated: its header gives 10 data bytes but only 4 follow"},
        {"longer than the destination",
         [] {
             // A whole file, one byte too long for the room of 8.
             writeBytes("A.SET", memoryImage({1, 2, 3, 4, 5, 6, 7, 8, 9}));
         },
         8, "A.SET: data is 9 bytes, more than the 8 bytes its destination can hold"},
        {"a directory", [] { std::filesystem::create_directory("A.SET"); }, 8,
         "A.SET: cannot be read: not a regular file"},
    };
    for (const BadFile& c : cases) {
        // Each case starts with no A.SET. The "missing" case depends on this, as its make does
        // nothing.
        std::filesystem::remove_all("A.SET");
        c.make();
        // Larger than the room of any case, so there are bytes behind the destination to inspect.
        // Those inside the room are not checked, and a failed read may have changed them.
        std::array<std::uint8_t, 32> buffer;
        buffer.fill(0xAA);
        const ProgramExit exit =
            exitOf([&] { readFile("A.SET", std::span(buffer).first(c.room)); });
        EXPECT_EQ(exit.status, 1) << c.what;
        // Only the start is compared, since some messages go on with advice.
        EXPECT_EQ(exit.message.rfind(c.reason, 0), 0u) << c.what << ": " << exit.message;
        EXPECT_EQ(exit.message.find('\n'), std::string::npos) << c.what;
        for (std::size_t i = c.room; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xAA) << c.what << ": byte " << i << " past the destination";
        }
    }
}

// Three data folders under the working directory, looked in in order, and the working
// directory alone again afterwards.
class DataFoldersTest : public ReadFileTest {
  protected:
    void SetUp() override {
        for (const char* f : {"first", "second", "third"}) std::filesystem::create_directory(f);
        setDataFolders(
            {{"in the first", "first"}, {"in the second", "second"}, {"in the third", "third"}});
    }
    // Without this, later tests in the same process would go on looking in folders that belong to
    // this one.
    void TearDown() override { setDataFolders({}); }
    // Each test image holds a different single byte, so the value returned tells which file was
    // read.
    static int firstByte(const char* name) {
        std::array<std::uint8_t, 1> got{};
        readFile(name, got);
        return got[0];
    }
};

TEST_F(DataFoldersTest, TheFirstFolderThatHoldsTheNameIsUsedAndCaseIsMatchedInEach) {
    // Files are added from the last folder to the first, and each new one must take over from
    // those already there.
    writeBytes("third/A.SET", memoryImage({3}));
    EXPECT_EQ(firstByte("A.SET"), 3);
    writeBytes("second/a.set", memoryImage({2}));  // a case match before an exact one later on
    EXPECT_EQ(firstByte("A.SET"), 2);
    // second/a.set is still present, so within one folder the exact name wins over the case match.
    writeBytes("second/A.SET", memoryImage({4}));
    EXPECT_EQ(firstByte("A.SET"), 4);
    writeBytes("first/A.SET", memoryImage({1}));
    EXPECT_EQ(firstByte("A.SET"), 1);
    writeBytes("A.SET", memoryImage({9}));  // the working directory is not among these folders
    EXPECT_EQ(firstByte("A.SET"), 1);
}

TEST_F(DataFoldersTest, ABadFileIsReportedWhereItIsNotPassedOverForAGoodOneFurtherOn) {
    // Two bytes are too few for a header. The search stops at this match, bad as it is, and the
    // message gives both the name asked for and the path found.
    writeBytes("first/a.set", {0xFD, 0});
    writeBytes("second/A.SET", memoryImage({2}));
    std::array<std::uint8_t, 1> got{};
    const ProgramExit exit = exitOf([&] { readFile("A.SET", got); });
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.message.rfind("A.SET (as first/a.set): not a memory-image file", 0), 0u)
        << exit.message;
}

TEST_F(DataFoldersTest, AMissingFileNamesEveryFolderLookedIn) {
    // One folder holds sub as a file and another as a directory with a good A.SET inside. The
    // search for A.SET must not go down into it.
    writeBytes("first/sub", {});
    std::filesystem::create_directory("second/sub");
    writeBytes("second/sub/A.SET", memoryImage({1}));
    std::array<std::uint8_t, 1> got{};
    // The folders were set by relative names, but the message is expected to give them as full
    // paths.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(exitOf([&] { readFile("A.SET", got); }).message,
              "A.SET: not found in the first (" + here + "/first), in the second (" + here +
                  "/second) or in the third (" + here +
                  "/third) (run the game from its data folder, or reinstall it)");
    // Names with a folder in them stay refused, whatever the folders hold.
    EXPECT_NE(exitOf([&] { readFile("sub/A.SET", got); }).message.find("not a bare file name"),
              std::string::npos);
}

TEST(StandardDataFolders, WorkingDirectoryProgramFolderThenTheDataFolderEachOnce) {
    WorkingDirectory dir;
    namespace fs = std::filesystem;
    // The program is the test binary itself, found through Linux's /proc.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    // This test does not create the folder, yet expects it in the list. Only the folder reached
    // from the program is dropped for being absent.
    const fs::path installed = fs::current_path() / "share";
    // Turns the folders into pairs of standard types, which EXPECT_EQ can compare.
    const auto wheres = [](const std::vector<DataFolder>& folders) {
        std::vector<std::pair<std::string, fs::path>> out;
        for (const DataFolder& f : folders) out.emplace_back(f.where, f.path);
        return out;
    };
    using List = std::vector<std::pair<std::string, fs::path>>;
    // The folder reached from the program is left out when it is not there.
    EXPECT_EQ(wheres(standardDataFolders("no-such-folder", installed)),
              (List{{"in the working directory", "."},
                    {"beside the program", program},
                    {"in the data folder", installed}}));
    // The first argument is taken from the program's folder, so \"..\" means its parent. Paths
    // compare by their text, so the result must be the plain parent path and not one that still
    // ends in two dots.
    EXPECT_EQ(wheres(standardDataFolders("..", "")),
              (List{{"in the working directory", "."},
                    {"beside the program", program},
                    {"in the data folder", program.parent_path()}}));
    // A folder that is the same as one before it is looked in once.
    EXPECT_EQ(wheres(standardDataFolders(".", fs::current_path())),
              (List{{"in the working directory", "."}, {"beside the program", program}}));
}

}  // namespace
}  // namespace kv
