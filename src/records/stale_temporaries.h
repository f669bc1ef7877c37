#pragma once
#include <chrono>
#include <string>

namespace kv {

// A temporary that has not been written to for this long belongs to a program that was killed
// before it could put it in place or remove it: a live one writes as it goes, and the table of
// the best changes in milliseconds.
inline constexpr std::chrono::seconds kStaleAfter{60};

// Whether `name` is a temporary that OutputTarget opens for the file `target`:
// "." + target + "." and six letters or digits.
bool isTemporaryOf(const std::string& name, const std::string& target);

// Removes from `dir` the regular files left by OutputTarget for the file named `target` (or
// for any file, when `target` is empty) that nothing has written to for kStaleAfter; how many.
int removeStaleTemporaries(const std::string& dir, const std::string& target);

}  // namespace kv
