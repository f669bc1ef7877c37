#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A folder the data files are looked for in, and how a report names it.
struct DataFolder {
    std::string where;  // "in the working directory", "beside the program", ...
    std::filesystem::path path;
};

// The folders readFile looks in, in order; the first that holds the name is used. Until this
// is called, or after it is called with an empty list, only the working directory is used.
void setDataFolders(std::vector<DataFolder> folders);
const std::vector<DataFolder>& dataFolders();

// Where the game looks: the working directory, the program's own folder, the data folder as
// installed beside it (`fromProgram`, relative to the program's folder, so that a staged or
// moved installation still finds its data), then `installed` (the data folder fixed when the
// game was built). Empty paths are skipped, and so is a folder that is one seen before.
std::vector<DataFolder> standardDataFolders(const std::filesystem::path& fromProgram,
                                            const std::filesystem::path& installed);

// Reads the memory-image file `name` (a bare name, looked for in each of dataFolders() in turn;
// in each, a name that differs only in letter case is taken when the exact one is missing),
// copies its data bytes to the front of `destination` and returns their number. `area` names the
// destination in the error report. Any failure ends the program through fatalError; nothing is ever
// written past the end of `destination`.
std::size_t readFile(std::string_view name, std::span<std::uint8_t> destination,
                     std::string_view area = "its destination");

}  // namespace kv
