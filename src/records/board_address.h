#pragma once
#include <string>
#include <string_view>

namespace kv {

// A player's name on a shared board: 1 to 12 of the characters the game's font draws (ASCII 32
// to 126), with no space at either end, so that two names never look alike by their spaces
// alone. What is wrong with it, or the empty text.
std::string boardNameProblem(std::string_view name);

// A board's address: http:// or https://, a host, and no blanks or control characters. What
// is wrong with it, or the empty text.
std::string boardUrlProblem(std::string_view url);

// The address without the slashes it may end with, so that paths join it plainly.
std::string boardUrlBase(std::string_view url);

// A day of a board's day's run: YYYY-MM-DD, a real date of the years 1 to 9999.
bool isBoardDay(std::string_view text);

}  // namespace kv
