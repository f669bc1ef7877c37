#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv {

// Reads the memory-image file `name` (a bare name in the working directory; a name that
// differs only in letter case is taken when the exact one is missing), copies its data bytes
// to the front of `destination` and returns their number. `area` names the destination in the
// error report. Any failure ends the program through fatalError; nothing is ever written past
// the end of `destination`.
std::size_t readFile(std::string_view name, std::span<std::uint8_t> destination,
                     std::string_view area = "its destination");

}  // namespace kv
