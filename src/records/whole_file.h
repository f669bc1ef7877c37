#pragma once
#include <cstddef>
#include <string>

namespace kv {

// The whole of a plain file, opened without waiting for a writer; 0 or the errno (ENOENT when
// missing, EISDIR for a folder, EINVAL for anything else that is not a plain file, EFBIG for one
// larger than `limit` bytes, when given).
int readWhole(const std::string& path, std::string& text, std::size_t limit = 0);

}  // namespace kv
