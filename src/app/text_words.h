#pragma once
#include <string_view>
#include <vector>

namespace kv {

// The words of a line of a text file of ours: what stands between runs of blanks and tabs.
std::vector<std::string_view> words(std::string_view line);

}  // namespace kv
