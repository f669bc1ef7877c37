/*
 * Keeps demos for the board as text files in one folder: "key value" lines, then the demo. Files
 * are written under a dotted temporary name and then linked or renamed into place, so a reader
 * finds whole entries without a lock. The lock is advisory and apart from this: putting, updating
 * and listing do not take it, so code that sends has to hold an OutboxLock around its work.
 */
#include "board/client_outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "records/whole_file.h"

namespace kv::board {

namespace {

// Returns the first line without its newline and removes it from `text`. Without a newline, all
// the text is the line. The result points into the caller's string.
std::string_view takeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The whole text must be a number that fits T: "12x", "+5", empty text and an overflow are turned
// down.
template <class T>
bool number(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// A name the outbox gives an entry: letters, digits, '-', '_' and '.', not starting with a dot.
bool isEntryName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

// A newline in a note would start a new line of the entry, which the parser would read as a key or
// as the demo's marker.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

const char* stateName(OutboxEntry::State state) {
    switch (state) {
        case OutboxEntry::State::Sent:
            return "sent";
        case OutboxEntry::State::Refused:
            return "refused";
        case OutboxEntry::State::Waiting:
            break;
    }
    return "waiting";
}

// Optional values are left out when unset. The demo must come last, as it has no length or quoting
// and the parser takes all that follows its marker.
std::string formatOutboxEntry(const OutboxEntry& e) {
    std::string t = "kelvotrane-outbox 1\nstate ";
    t += stateName(e.state);
    t += '\n';
    if (e.claim) t += "claim " + std::to_string(*e.claim) + "\n";
    if (!e.kept.empty()) t += "kept " + e.kept + "\n";
    t += "tries " + std::to_string(e.tries) + "\n";
    t += "next " + std::to_string(e.nextTry) + "\n";
    if (e.run > 0) t += "run " + std::to_string(e.run) + "\n";
    if (!e.board.empty()) t += "board " + e.board + "\n";
    if (!e.note.empty()) t += "note " + oneLine(e.note) + "\n";
    t += "demo\n";
    // A sent run is on the board: its demo is there.
    if (e.state != OutboxEntry::State::Sent) t += e.demo;
    return t;
}

// A wrong first line, number or state turns down the whole entry, so a damaged file is not half
// used. The state is required; other keys may be missing and then keep their defaults.
std::optional<OutboxEntry> parseOutboxEntry(const std::string& text) {
    std::string_view rest = text;
    if (takeLine(rest) != "kelvotrane-outbox 1") return std::nullopt;
    OutboxEntry e;
    bool stated = false;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (line == "demo") {
            e.demo = std::string(rest);
            if (!stated) return std::nullopt;
            return e;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "state") {
            if (value == "waiting")
                e.state = OutboxEntry::State::Waiting;
            else if (value == "sent")
                e.state = OutboxEntry::State::Sent;
            else if (value == "refused")
                e.state = OutboxEntry::State::Refused;
            else
                return std::nullopt;
            stated = true;
        } else if (key == "claim") {
            std::int64_t claim = 0;
            if (!number(value, claim) || claim < 0) return std::nullopt;
            e.claim = claim;
        } else if (key == "kept") {
            e.kept = std::string(value);
        } else if (key == "tries") {
            if (!number(value, e.tries) || e.tries < 0) return std::nullopt;
        } else if (key == "next") {
            if (!number(value, e.nextTry)) return std::nullopt;
        } else if (key == "run") {
            if (!number(value, e.run)) return std::nullopt;
        } else if (key == "board") {
            e.board = std::string(value);
        } else if (key == "note") {
            e.note = std::string(value);
        }  // a line of a later version is passed over
    }
    return std::nullopt;  // cut short before its demo
}

// Replaces the file in one step: a reader finds the old text or the new, and a failure leaves the
// old file there. Returns 0 or the first errno.
int writeFileWhole(const std::string& path, const std::string& text, unsigned mode) {
    const std::size_t slash = path.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/." +
        path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fchmod(fd, mode) != 0 ? errno : writeAllAndSync(fd, text);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

int readFileWhole(const std::string& path, std::string& text) {
    return readWhole(path, text, 8 << 20);
}

int makeFolder(const std::string& path) {
    return makeFolders(path, 0700);
}

int Outbox::put(OutboxEntry& entry) const {
    if (const int error = makeFolder(dir_)) return error;
    std::string base = entry.kept;
    if (base.empty() || !isEntryName(base)) {
        char stamp[64];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "sent-%Y-%m-%d-%H%M%S", &local);
        base = std::string(stamp) + ".txt";
    }
    // A name of its own: a link never replaces an entry that is there.
    const std::string text = formatOutboxEntry(entry);
    // For a.txt the second try is a-2.txt and the last a-999.txt.
    const std::string stem = base.substr(0, base.rfind('.')), ending = base.substr(base.rfind('.'));
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base : stem + "-" + std::to_string(n) + ending;
        std::string temporary = dir_ + "/." + name + ".XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return errno;
        int error = 0;
        for (std::size_t done = 0; done < text.size() && error == 0;) {
            const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
            // An interrupted write is tried again; a write of nothing becomes EIO, or the loop
            // would not end.
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) error = put < 0 ? errno : EIO;
            if (put > 0) done += static_cast<std::size_t>(put);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        // link fails with EEXIST where rename would overwrite, even when two processes pick the
        // same name at once. On success the data lives on after the temporary name is removed.
        if (error == 0 && ::link(temporary.c_str(), (dir_ + "/" + name).c_str()) != 0)
            error = errno;
        ::unlink(temporary.c_str());
        if (error == EEXIST) continue;
        if (error == 0) entry.file = name;
        return error;
    }
    return EEXIST;
}

// entry.file must be set, as put and entries() do.
int Outbox::update(const OutboxEntry& entry) const {
    return writeFileWhole(dir_ + "/" + entry.file, formatOutboxEntry(entry), 0600);
}

// Sorted by file name, since readdir promises no order. A folder that cannot be opened gives an
// empty list; files that cannot be read or parsed are passed over.
std::vector<OutboxEntry> Outbox::entries() const {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir_.c_str()), ::closedir);
    while (folder) {
        const dirent* d = ::readdir(folder.get());
        if (d == nullptr) break;
        // Drops ".", "..", the lock file and unfinished temporary files, which all start with a
        // dot.
        if (isEntryName(d->d_name)) names.emplace_back(d->d_name);
    }
    std::sort(names.begin(), names.end());
    std::vector<OutboxEntry> out;
    for (const std::string& name : names) {
        std::string text;
        if (readFileWhole(dir_ + "/" + name, text) != 0) continue;
        std::optional<OutboxEntry> e = parseOutboxEntry(text);
        if (!e) continue;
        e->file = name;
        out.push_back(std::move(*e));
    }
    return out;
}

// Failure is not reported here: fd_ is set only once the lock is gained. With `wait` it tries
// every 20 ms for about ten seconds, otherwise once.
OutboxLock::OutboxLock(const Outbox& outbox, bool wait) {
    if (makeFolder(outbox.dir()) != 0) return;
    const int fd =
        ::open((outbox.dir() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (!wait || std::chrono::steady_clock::now() > giveUp) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
}

// Closing the descriptor frees the lock. The system also closes it when the process dies, so a
// .lock file left behind blocks nobody.
OutboxLock::~OutboxLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kv::board
