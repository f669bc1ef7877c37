#include "platform/files.h"

#include <array>
#include <filesystem>
#include <functional>

#include "data_dir_fixture.h"
#include "machine_fixture.h"

namespace kv {
namespace {

class ReadFileTest : public MachineTest {
  protected:
    WorkingDirectory dir_;
};

TEST_F(ReadFileTest, CopiesOnlyTheDataToTheFrontOfTheDestination) {
    std::vector<std::uint8_t> file = memoryImage({1, 2, 3});
    file.insert(file.end(), {9, 9, 9});  // past the data: not part of it
    writeBytes("A.SET", file);
    std::array<std::uint8_t, 6> destination;
    destination.fill(0xAA);
    EXPECT_EQ(readFile("A.SET", destination), 3u);
    EXPECT_EQ(destination, (std::array<std::uint8_t, 6>{1, 2, 3, 0xAA, 0xAA, 0xAA}));
}

TEST_F(ReadFileTest, TakesANameThatDiffersOnlyInCaseButPrefersTheExactOne) {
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
    writeBytes("A.SET", memoryImage({1}));
    for (const char* name : {"sub/A.SET", "./A.SET", "sub\\A.SET", "", ".", ".."}) {
        std::array<std::uint8_t, 1> got{};
        const ProgramExit exit = exitOf([&] { readFile(name, got); });
        EXPECT_EQ(exit.status, 1) << name;
        EXPECT_NE(exit.message.find("not a bare file name"), std::string::npos) << exit.message;
    }
}

struct BadFile {
    const char* what;
    std::function<void()> make;  // leaves A.SET (or nothing) in the working directory
    std::size_t room;
    const char* reason;
};

TEST_F(ReadFileTest, BadFilesEndTheProgramWithOneLineAndWriteNothingPastTheDestination) {
    const BadFile cases[] = {
        {"missing", [] {}, 8,
         "A.SET: not found in the working directory (run the game from its data folder)"},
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
             file.resize(7 + 4);
             writeBytes("A.SET", file);
         },
         16, "A.SET: truncated: its header gives 10 data bytes but only 4 follow"},
        {"longer than the destination",
         [] {
             writeBytes("A.SET", memoryImage({1, 2, 3, 4, 5, 6, 7, 8, 9}));
         },
         8, "A.SET: data is 9 bytes, more than the 8 bytes its destination can hold"},
        {"a directory", [] { std::filesystem::create_directory("A.SET"); }, 8,
         "A.SET: cannot be read: not a regular file"},
    };
    for (const BadFile& c : cases) {
        std::filesystem::remove_all("A.SET");
        c.make();
        std::array<std::uint8_t, 32> buffer;
        buffer.fill(0xAA);
        const ProgramExit exit =
            exitOf([&] { readFile("A.SET", std::span(buffer).first(c.room)); });
        EXPECT_EQ(exit.status, 1) << c.what;
        EXPECT_EQ(exit.message.rfind(c.reason, 0), 0u) << c.what << ": " << exit.message;
        EXPECT_EQ(exit.message.find('\n'), std::string::npos) << c.what;
        for (std::size_t i = c.room; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xAA) << c.what << ": byte " << i << " past the destination";
        }
    }
}

}  // namespace
}  // namespace kv
