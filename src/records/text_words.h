#pragma once
#include <string_view>
#include <vector>

namespace kv {

// The words of a line of a text file of ours: what stands between runs of blanks and tabs.
std::vector<std::string_view> words(std::string_view line);

// Takes the next line off the front of `text`: without its line end, LF or CR LF.
std::string_view takeLine(std::string_view& text);

}  // namespace kv
