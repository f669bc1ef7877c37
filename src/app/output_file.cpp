/*
 * Writes a file through an ostream whose buffer goes straight to a descriptor, keeping the errno
 * of the first failure until close turns it into a line for the user. Overflow and sync both go
 * through writeAll, which writes nothing more once errno_ is set. Closing flushes first, so a
 * failure in the last bytes is still reported.
 */
#include "app/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

std::string cannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error) +
           " (name a file in a writable directory)";
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) errno_ = errno;
}

OutputFile::~OutputFile() {
    close();
}

bool OutputFile::writeAll(const char* data, std::size_t size) {
    while (size > 0 && errno_ == 0) {
        const ssize_t put = ::write(fd_, data, size);
        if (put < 0) {
            // An interrupted write is tried again; any other error ends the loop.
            if (errno != EINTR) errno_ = errno;
            continue;
        }
        // Without this, a write that takes nothing would repeat forever.
        if (put == 0) errno_ = EIO;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return errno_ == 0;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type ch) {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int OutputFile::Buffer::sync() {
    const bool ok = file_.writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Emptied even after a failure; the text it held is then dropped.
    setp(data_, data_ + sizeof data_);
    return ok ? 0 : -1;
}

std::string OutputFile::close() {
    if (path_.empty()) return {};
    if (fd_ >= 0) {
        stream_.flush();
        if (::close(fd_) != 0 && errno_ == 0) errno_ = errno;
        fd_ = -1;
    }
    std::string error = errno_ != 0 ? cannotWrite(path_, errno_) : std::string{};
    // Makes a later close, such as the destructor's, return at once with no error.
    path_.clear();
    return error;
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    OutputFile file(path);
    if (std::ostream* out = file.stream()) *out << text;
    return file.close();
}

}  // namespace kv
