#include "records/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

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

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N stands for, or -1.
int descriptorNamed(std::string_view path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) continue;
        const std::string_view digits = path.substr(folder.size());
        int fd = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (ec == std::errc{} && end == digits.data() + digits.size() && !digits.empty() &&
            digits[0] != '-' && digits[0] != '+')
            return fd;
    }
    return -1;
}

// The standard output or error when it is open on the very file `st` is, or -1.
int standardStreamOn(const struct stat& st) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (::fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino) return fd;
    }
    return -1;
}

std::string adviceFor(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "free some space on the disk";
        case EPIPE:
            return "the program reading it stopped before the end";
        case EISDIR:
            return "name a file, not a folder";
        default:
            return "name a file in a writable directory";
    }
}

}  // namespace

std::string cannotWrite(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error) + " (" + adviceFor(error) + ")";
}

OutputTarget::OutputTarget(const std::string& path, const std::function<void()>& beforeWaiting)
    : path_(path) {
    // A descriptor the program was given, named as such: written through it, where it stands
    // (after what a shell's >> kept), so that what else goes there is neither lost nor
    // replaced, whatever it is open on.
    if (const int named = descriptorNamed(path); named >= 0) {
        std::fflush(nullptr);
        fd_ = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) openError_ = errno;
        return;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A pipe, a terminal or another device takes what is written as it comes. A named
        // pipe that nothing reads yet is waited on, as a shell's redirection would, once the
        // user has been told.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0));
        if (fd_ < 0 && errno == ENXIO) {
            if (beforeWaiting) beforeWaiting();
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (fd_ < 0) {
            openError_ = errno;
        } else if (S_ISFIFO(st.st_mode)) {
            // Written as a pipe is: each write waits until the reader has taken enough.
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        }
        return;
    }
    if (exists) {
        // The file the program's own output or error goes to, named by its name (or through
        // a link): written through that, as above.
        if (const int standard = standardStreamOn(st); standard >= 0) {
            std::fflush(nullptr);
            fd_ = ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
            if (fd_ < 0) openError_ = errno;
            return;
        }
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

OutputFile::OutputFile(const std::string& path, const std::function<void()>& beforeWaiting)
    : path_(path) {
    if (path.empty()) return;
    target_ = std::make_unique<OutputTarget>(path, beforeWaiting);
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

std::string writeTextFile(const std::string& path, const std::string& text,
                          const std::function<void()>& beforeWaiting) {
    OutputFile file(path, beforeWaiting);
    if (std::ostream* out = file.stream()) *out << text;
    return file.close();
}

}  // namespace kv
