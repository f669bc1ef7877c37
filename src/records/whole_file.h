#pragma once
#include <cstddef>
#include <string>

namespace kv {

// The whole of a plain file, opened without waiting for a writer; 0 or the errno (ENOENT when
// missing, EISDIR for a folder, EINVAL for anything else that is not a plain file, EFBIG for one
// larger than `limit` bytes, when given).
int readWhole(const std::string& path, std::string& text, std::size_t limit = 0);
// All of `text` to the descriptor, then flushed to the disk; 0 or the errno.
int writeAllAndSync(int fd, const std::string& text);
// The folder and its parents, those made with `mode`; 0 or the errno (ENOTDIR when the path
// is something else).
int makeFolders(const std::string& path, unsigned mode);

}  // namespace kv
