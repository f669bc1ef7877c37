/*
 * Wraps the system calls that read a file, write one and make folders, so that failure comes back
 * as an errno and a read or write interrupted by a signal is tried again.
 */
#include "records/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kv {

int readWhole(const std::string& path, std::string& text, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return error;
    }
    if (limit != 0 && static_cast<std::size_t>(st.st_size) > limit) {
        ::close(fd);
        return EFBIG;
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        // Appended: what `text` held before stays, and after an error it may hold part of the
        // file.
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return error;
}

int writeAllAndSync(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno; EIO ends a loop that would not advance.
        if (put <= 0) return put < 0 ? errno : EIO;
        done += static_cast<std::size_t>(put);
    }
    return ::fsync(fd) != 0 ? errno : 0;
}

int makeFolders(const std::string& path, unsigned mode) {
    // Starts at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b".
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    // EEXIST is let through above even for a plain file, so the type is checked here.
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace kv
