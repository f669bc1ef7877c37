/*
 * Loads a memory-image file into a caller's buffer. readFile refuses names that contain a path,
 * lets findInWorkingDirectory pick the directory entry, then checks the 7-byte header before any
 * data byte reaches the buffer. Each check that fails throws through fatalError, so later steps
 * can rely on the earlier ones. The work runs inside operation, which puts a dispatch point before
 * it and, on success, another after it.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_events.h"
#include "platform/program.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kSignature = 0xFD;
// Signature, segment, offset, data length.
constexpr std::size_t kHeaderBytes = 7;
constexpr const char* kReinstall = " (reinstall the data files)";

// Slash and backslash are both refused whatever the platform: "a/b" and ".." fail, while "a..b"
// passes.
bool isBareName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal reads as many characters of b as a has.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// The exact name when it is there, else the first name in sorted order that differs from it
// only in letter case, so the choice does not depend on the order the directory lists them.
std::optional<std::string> findInWorkingDirectory(std::string_view name) {
    std::error_code ec;
    const std::string exact(name);
    // symlink_status does not follow links, so a dangling link counts as present here and is
    // turned down later by the regular-file test.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
    std::vector<std::string> matches;
    fs::directory_iterator it(".", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (sameIgnoringCase(candidate, name)) matches.push_back(std::move(candidate));
    }
    if (matches.empty()) return std::nullopt;
    // Names compare by character code, so when "A.dat" is asked for and both "A.DAT" and "a.dat"
    // exist, "A.DAT" is taken.
    return *std::min_element(matches.begin(), matches.end());
}

// unique_ptr also calls this during unwinding, so the file is closed when fatalError throws.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::size_t readFile(std::string_view name, std::span<std::uint8_t> destination,
                     std::string_view area) {
    return operation([&]() -> std::size_t {
        const std::string shown(name);
        if (!isBareName(name)) {
            fatalError("\"" + shown +
                       "\": not a bare file name (data files are read from the working directory)");
        }
        const std::optional<std::string> found = findInWorkingDirectory(name);
        if (!found) {
            fatalError(shown +
                       ": not found in the working directory (run the game from its data folder)");
        }
        const std::string label = *found == shown ? shown : shown + " (as " + *found + ")";

        std::error_code ec;
        // Tested before opening because on some systems fopen succeeds on a directory and only the
        // read fails.
        if (!fs::is_regular_file(*found, ec)) {
            fatalError(label + ": cannot be read: not a regular file");
        }
        // Cleared so that the message cannot quote an error left by an earlier call, since
        // standard C does not oblige fopen to set errno.
        errno = 0;
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(found->c_str(), "rb"));
        if (!file) {
            fatalError(label + ": cannot be read (" + std::strerror(errno) +
                       "); check its permissions");
        }
        auto readError = [&]() -> std::string {
            return label + ": cannot be read (" + std::strerror(errno) + ")";
        };

        std::uint8_t header[kHeaderBytes];
        const std::size_t headerGot = std::fread(header, 1, kHeaderBytes, file.get());
        if (headerGot < kHeaderBytes) {
            if (std::ferror(file.get())) fatalError(readError());
            fatalError(label + ": not a memory-image file: " + std::to_string(headerGot) +
                       " bytes, shorter than the 7-byte header" + kReinstall);
        }
        if (header[0] != kSignature) {
            char first[8];
            std::snprintf(first, sizeof first, "0x%02X", header[0]);
            fatalError(label + ": not a memory-image file: it starts with byte " + first +
                       ", not 0xFD" + kReinstall);
        }
        // Bytes 1 to 4 are the segment and offset the data was saved from; loading ignores them.
        const std::size_t length = header[5] | (static_cast<std::size_t>(header[6]) << 8);
        // The length is little-endian and at most 65535: bytes 0x34, 0x12 give 0x1234, which is
        // 4660. Testing it before the read keeps fread inside the destination.
        if (length > destination.size()) {
            fatalError(label + ": data is " + std::to_string(length) + " bytes, more than the " +
                       std::to_string(destination.size()) + " bytes " + std::string(area) +
                       " can hold" + kReinstall);
        }
        if (length == 0) return 0;
        const std::size_t got = std::fread(destination.data(), 1, length, file.get());
        // By now the bytes that did arrive are already in the destination. Bytes beyond the stated
        // length are ignored.
        if (got < length) {
            if (std::ferror(file.get())) fatalError(readError());
            fatalError(label + ": truncated: its header gives " + std::to_string(length) +
                       " data bytes but only " + std::to_string(got) + " follow" + kReinstall);
        }
        return length;
    });
}

}  // namespace kv
