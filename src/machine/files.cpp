/*
 * Finds a data file by its bare name in an ordered list of folders and copies the data behind its
 * header into the caller's memory, or ends in a report of what went wrong. standardDataFolders
 * builds a list, setDataFolders stores it, and readFile fetches it through dataFolders, trying
 * findIn on each folder until one has the name. The stored list is shared by all reads, so it must
 * be set before the first read that depends on it. The destination is written only once the header
 * has passed its checks.
 */
#include "machine/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/key_events.h"
#include "machine/program.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kSignature = 0xFD;
// Signature, segment, offset, data length.
constexpr std::size_t kHeaderBytes = 7;
constexpr const char* kNotFoundAdvice = " (run the game from its data folder, or reinstall it)";
constexpr const char* kReinstall = " (reinstall the data files)";

// Refuses both kinds of slash whatever the platform: "sub/a" and "sub\a" fail, while "a.b" passes.
bool isBareName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// Changes ASCII letters alone, whatever the locale; other bytes have to match exactly.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// The exact name when it is there, else the first name in sorted order that differs from it
// only in letter case, so the choice does not depend on the order the directory lists them.
std::optional<fs::path> findIn(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    const fs::path exact = folder / std::string(name);
    // symlink_status does not follow links, so a link that leads nowhere still counts as found
    // here; readFile then refuses it as not a regular file.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
    std::vector<std::string> matches;
    fs::directory_iterator it(folder, ec);
    // A folder that is missing or cannot be listed sets ec and gives no matches, so the search
    // moves on to the next folder instead of throwing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (sameIgnoringCase(candidate, name)) matches.push_back(std::move(candidate));
    }
    if (matches.empty()) return std::nullopt;
    // The order is by byte value, capitals before small letters: of "Title.dat" and "TITLE.DAT"
    // the second is taken.
    return folder / *std::min_element(matches.begin(), matches.end());
}

std::vector<DataFolder>& chosenFolders() {
    static std::vector<DataFolder> folders;
    return folders;
}

const std::vector<DataFolder>& workingDirectoryOnly() {
    static const std::vector<DataFolder> folders{{"in the working directory", "."}};
    return folders;
}

// Without "." and ".." steps or a trailing separator.
fs::path tidy(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // A normalised path can still end in a separator: "/a/." becomes "/a/", and its parent path is
    // "/a". The root has nothing above it and stays as it is.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// "in the working directory (/a), beside the program (/b) or in the data folder (/c)"
std::string placesLookedIn(const std::vector<DataFolder>& folders) {
    std::string text;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // With three folders the second is preceded by ", " and the third by " or "; a single
        // folder gets neither.
        if (i > 0) text += i + 1 == folders.size() ? " or " : ", ";
        std::error_code ec;
        const fs::path absolute = fs::absolute(folders[i].path, ec);
        text += folders[i].where + " (" + (ec ? folders[i].path : tidy(absolute)).string() + ")";
    }
    return text;
}

// The folder that holds the running program; empty when the system does not say.
fs::path programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Where /proc does not exist the link cannot be read, and the empty path makes
    // standardDataFolders leave out both folders that depend on it.
    if (ec || self.empty()) return {};
    return self.parent_path();
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void setDataFolders(std::vector<DataFolder> folders) {
    chosenFolders() = std::move(folders);
}

const std::vector<DataFolder>& dataFolders() {
    return chosenFolders().empty() ? workingDirectoryOnly() : chosenFolders();
}

std::vector<DataFolder> standardDataFolders(const fs::path& fromProgram,
                                            const fs::path& installed) {
    const fs::path program = programFolder();
    // The data folder reached from the program is named only when it is there: from a build
    // folder it leads nowhere, and naming it in a report would only confuse.
    fs::path reached;
    std::error_code ec;
    if (!program.empty() && !fromProgram.empty() && fs::is_directory(program / fromProgram, ec))
        reached = tidy(program / fromProgram);
    // The order here is the search order. The first entry is never empty, so the result holds at
    // least one folder.
    std::vector<DataFolder> candidates{{"in the working directory", "."},
                                       {"beside the program", program},
                                       {"in the data folder", reached},
                                       {"in the data folder", installed}};
    std::vector<DataFolder> folders;
    for (DataFolder& candidate : candidates) {
        if (candidate.path.empty()) continue;
        const bool seen = std::any_of(folders.begin(), folders.end(), [&](const DataFolder& f) {
            std::error_code same;
            // Equal paths match even when the folder does not exist; equivalent also catches two
            // spellings of one existing folder. Started from its own folder, the program's path is
            // the same as ".", so only the working directory entry stays. When equivalent fails it
            // returns false, and the candidate is kept.
            return f.path == candidate.path || fs::equivalent(f.path, candidate.path, same);
        });
        if (!seen) folders.push_back(std::move(candidate));
    }
    return folders;
}

std::size_t readFile(std::string_view name, std::span<std::uint8_t> destination,
                     std::string_view area) {
    return operation([&]() -> std::size_t {
        const std::string shown(name);
        if (!isBareName(name)) {
            fatalError("\"" + shown +
                       "\": not a bare file name (data files are looked up by name alone)");
        }
        const std::vector<DataFolder>& folders = dataFolders();
        std::optional<fs::path> found;
        for (const DataFolder& folder : folders) {
            // The first folder with the name settles the search: if the file there turns out to be
            // unusable, the read fails and later folders are not tried.
            found = findIn(folder.path, name);
            if (found) break;
        }
        if (!found) {
            fatalError(shown + ": not found " + placesLookedIn(folders) + kNotFoundAdvice);
        }
        // The name as given when it is the one in the working directory, else where it was.
        const fs::path here = fs::path(".") / shown;
        // Asked for "title.dat" with only "TITLE.DAT" in the working directory, the label is
        // "title.dat (as TITLE.DAT)"; a file from another folder is shown with its path.
        const std::string label = *found == here ? shown
                                  : found->parent_path() == "."
                                      ? shown + " (as " + found->filename().string() + ")"
                                      : shown + " (as " + found->string() + ")";

        std::error_code ec;
        if (!fs::is_regular_file(*found, ec)) {
            fatalError(label + ": cannot be read: not a regular file");
        }
        // Cleared so that the report cannot show an error left by an earlier call.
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
        // The length is stored low byte first: bytes 0x00 and 0x40 give 0x4000, or 16384. It is
        // compared before any data is read, so a file that is too long leaves the destination
        // untouched.
        if (length > destination.size()) {
            fatalError(label + ": data is " + std::to_string(length) + " bytes, more than the " +
                       std::to_string(destination.size()) + " bytes " + std::string(area) +
                       " can hold" + kReinstall);
        }
        // An empty destination may have a null data pointer, which this return keeps away from
        // fread.
        if (length == 0) return 0;
        const std::size_t got = std::fread(destination.data(), 1, length, file.get());
        // By now the bytes that did arrive are already in the destination. Bytes beyond the stated
        // length are never read, so a longer file is accepted.
        if (got < length) {
            if (std::ferror(file.get())) fatalError(readError());
            fatalError(label + ": truncated: its header gives " + std::to_string(length) +
                       " data bytes but only " + std::to_string(got) + " follow" + kReinstall);
        }
        return length;
    });
}

}  // namespace kv
