#include "app/output_file.h"

#include <cerrno>
#include <cstring>

namespace kv {

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + path + ": " + reason + " (name a file in a writable directory)";
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) return;
    errno = 0;
    stream_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream_.is_open())
        error_ = cannotWrite(path, errno != 0 ? std::strerror(errno) : "it cannot be opened");
}

std::string OutputFile::close() {
    if (!stream_.is_open()) return error_;
    errno = 0;
    stream_.flush();
    const bool flushed = static_cast<bool>(stream_);
    stream_.close();
    if (flushed && stream_) return {};
    return cannotWrite(path_, errno != 0 ? std::strerror(errno) : "writing failed");
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    OutputFile file(path);
    if (std::ostream* out = file.stream()) *out << text;
    return file.close();
}

}  // namespace kv
