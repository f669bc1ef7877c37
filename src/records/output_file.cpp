#include "records/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv {

namespace {

// A symbolic link is followed, so that the file it names is replaced and the link stays.
std::string resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace

std::string cannotWrite(const std::string& path, int error) {
    const bool full = error == ENOSPC || error == EDQUOT;
    return "cannot write " + path + ": " + std::strerror(error) +
           (full ? " (free some space on the disk)" : " (name a file in a writable directory)");
}

OutputTarget::OutputTarget(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) openError_ = errno;
        return;
    }
    path_ = resolved(path);
    const std::size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    std::string pattern = dir + "." + name + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    temporary_ = pattern;
    // As open(path, O_CREAT, 0666) would have made it, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

OutputTarget::~OutputTarget() {
    if (!finished_) finish(false);
}

int OutputTarget::finish(bool keep) {
    finished_ = true;
    if (temporary_.empty()) return 0;
    if (keep && ::rename(temporary_.c_str(), path_.c_str()) == 0) return 0;
    const int error = keep ? errno : 0;
    ::unlink(temporary_.c_str());
    return error;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) return;
    target_ = std::make_unique<OutputTarget>(path);
    fd_ = target_->fd();
    if (fd_ < 0) errno_ = target_->openError();
}

OutputFile::~OutputFile() {
    close(false);
}

bool OutputFile::writeAll(const char* data, std::size_t size) {
    while (size > 0 && errno_ == 0) {
        const ssize_t put = ::write(fd_, data, size);
        if (put < 0) {
            if (errno != EINTR) errno_ = errno;
            continue;
        }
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
    setp(data_, data_ + sizeof data_);
    return ok ? 0 : -1;
}

std::string OutputFile::close(bool keep) {
    if (path_.empty()) return {};
    if (fd_ >= 0) {
        stream_.flush();
        if (::close(fd_) != 0 && errno_ == 0) errno_ = errno;
        fd_ = -1;
    }
    if (target_ != nullptr) {
        const int renameError = target_->finish(keep && errno_ == 0);
        if (errno_ == 0) errno_ = renameError;
        target_.reset();
    }
    std::string error = errno_ != 0 ? cannotWrite(path_, errno_) : std::string{};
    path_.clear();
    return error;
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    OutputFile file(path);
    if (std::ostream* out = file.stream()) *out << text;
    return file.close();
}

}  // namespace kv
