#pragma once
#include <cstddef>
#include <cstdint>

namespace kv {

// The bodies of the fuzz targets, shared by the libFuzzer programs and by the test that
// replays their seeds and every input that once failed. A broken rule aborts.

// Input: a 16-bit little-endian length L, a byte for x and one for y, then L bytes of a .SET
// file and the rest a .GRH file. Writes the two files into the working directory, loads them
// with loadSpriteSet and, when that succeeds, puts image 0 at (2 * x - 100, y - 28), partly off
// the screen as often as not, and checks every pixel of the screen.
void fuzzSpriteSet(const std::uint8_t* data, std::size_t size);

// Input: the text of a demo. Parses it; a demo that reads is written out again as the
// recorder would and must read back the same, a damaged one must name its line.
void fuzzDemo(const std::uint8_t* data, std::size_t size);

// Input: the text of a settings file. Reads it; nothing may throw, every problem is one line
// naming the file, what was read keeps to its ranges and gives each key and button one
// control at most, and the settings read, written out as a file, read back the same with no
// problem.
void fuzzSettings(const std::uint8_t* data, std::size_t size);

// Input: the text of a table of best games. A table that reads is ten games at most, best
// first, each well formed and with a demo of its own, and reads back the same once written; a
// damaged one names a line of the text (or the one after it) with a reason of one line.
void fuzzScoreTable(const std::uint8_t* data, std::size_t size);

// The prefix of a sprite-set input: the .SET file's length and the place of the put.
inline constexpr std::size_t kSpriteInputPrefix = 4;

}  // namespace kv
