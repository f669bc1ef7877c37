/*
 * Gives a test a directory to work in, byte files to read there and a way to observe a program
 * that ends itself. A WorkingDirectory object must exist before the file work starts, because
 * writeBytes resolves plain names against the current directory. bytesOfWords and memoryImage
 * build contents in memory that writeBytes can then store. exitOf turns a ProgramExit exception
 * into a value whose status and message can be compared.
 */
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "machine/program.h"

namespace kv {

// Runs a test inside its own empty working directory and goes back afterwards.
class WorkingDirectory {
  public:
    WorkingDirectory() : previous_(std::filesystem::current_path()) {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-data-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::current_path(path_);
    }
    // path_ stays empty here, which tells the destructor to leave the existing directory on disk.
    explicit WorkingDirectory(const std::filesystem::path& existing)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(existing);
    }
    ~WorkingDirectory() {
        // Go back first, so that the process is not standing in the directory when it is removed.
        std::filesystem::current_path(previous_);
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Puts the low byte of each word first: -2 is 0xFFFE and becomes FE FF.
inline std::vector<std::uint8_t> bytesOfWords(const std::vector<std::int16_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(w) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(w) >> 8));
    }
    return bytes;
}

// A memory-image file: signature, segment, offset, data length, data.
inline std::vector<std::uint8_t> memoryImage(const std::vector<std::uint8_t>& data,
                                             std::uint16_t segment = 0x1234,
                                             std::uint16_t offset = 0x5678) {
    // The length field has 16 bits, so it gives the true size only for data shorter than 65536
    // bytes.
    const auto length = static_cast<std::uint16_t>(data.size());
    // Sized at once: g++ 12 warns falsely (-Warray-bounds) on an insert after the header.
    std::vector<std::uint8_t> file(7 + data.size());
    file[0] = 0xFD;
    file[1] = static_cast<std::uint8_t>(segment & 0xFF);
    file[2] = static_cast<std::uint8_t>(segment >> 8);
    file[3] = static_cast<std::uint8_t>(offset & 0xFF);
    file[4] = static_cast<std::uint8_t>(offset >> 8);
    file[5] = static_cast<std::uint8_t>(length & 0xFF);
    file[6] = static_cast<std::uint8_t>(length >> 8);
    std::copy(data.begin(), data.end(), file.begin() + 7);
    return file;
}

// Runs `action`, which must end the program through fatalError, and returns the report.
template <class Action>
ProgramExit exitOf(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const ProgramExit& exit) {
        return exit;
    }
    ADD_FAILURE() << "the program went on";
    // ADD_FAILURE does not leave the function, so the caller still needs a value to compare.
    return {0, ""};
}

}  // namespace kv
