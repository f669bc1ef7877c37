#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The known name nearest to `name`, as a hint for a name that is not known: the fewest letters
// to change, add or remove, ignoring case (the first of those as near). Empty when none is
// near enough to be what was meant (more than a third of it to change).
std::string nearestName(std::string_view name, const std::vector<std::string_view>& known);

// A name from outside as a line may echo it: at most 40 characters (then "..."), and nothing
// that is not printable.
std::string echoedName(std::string_view name);

}  // namespace kv
