#include "records/score_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "records/output_file.h"

namespace kv {

namespace {

// Another game holds the table for a few milliseconds; one that holds it this long is stuck.
constexpr auto kLockSayAfter = std::chrono::seconds(1);
constexpr auto kLockGiveUpAfter = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

std::string reason(int error) {
    return std::strerror(error);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The folder and its parents; 0 or the errno.
int makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The whole file; 0 or the errno (ENOENT when missing).
int readWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return error;
}

// Written to a temporary beside it, flushed to the disk and renamed over it; 0 or the errno.
int writeWhole(const std::string& path, const std::string& text) {
    OutputTarget target(path);
    const int fd = target.fd();
    if (fd < 0) return target.openError();
    int error = 0;
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) error = put < 0 ? errno : EIO;
        if (put > 0) done += static_cast<std::size_t>(put);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    const int renamed = target.finish(error == 0);
    return error != 0 ? error : renamed;
}

std::string localTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return "1970-01-01 00:00:00";
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// `base` + `ending`, or with "-2", "-3", ... before the ending when that is taken.
std::string freeName(const std::string& base, const std::string& ending,
                     const std::function<bool(const std::string&)>& taken) {
    std::string name = base + ending;
    for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n) + ending;
    return name;
}

}  // namespace

std::string standardScoreFolder(std::string& why) {
    // A relative XDG_DATA_HOME is to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/kelvotrane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/kelvotrane";
    why = "neither XDG_DATA_HOME nor HOME names a folder";
    return {};
}

std::string tableDateNow() {
    return localTime("%Y-%m-%d %H:%M:%S");
}

// flock on the lock file: held by one game at a time, let go when the descriptor closes, also
// when the game is killed.
class ScoreFolder::Lock {
  public:
    explicit Lock(ScoreFolder& folder) {
        const std::string path = folder.dir_ + "/scores.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = reason(errno);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        bool said = false;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error_ = reason(errno);
                break;
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited >= kLockGiveUpAfter) {
                error_ = path + " stayed locked for " +
                         std::to_string(std::chrono::seconds(kLockGiveUpAfter).count()) +
                         " s (another kelvotrane may be stuck)";
                break;
            }
            if (!said && waited >= kLockSayAfter) {
                folder.say_("waiting for the table of best games: another game holds " + path);
                said = true;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
        if (!error_.empty()) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Lock() {
        if (fd_ >= 0) ::close(fd_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

ScoreFolder::ScoreFolder(std::string dir, std::function<void(const std::string&)> say)
    : dir_(std::move(dir)), say_(std::move(say)) {}

void ScoreFolder::cannotKeep(const std::string& why) {
    say_("cannot keep this game's score in " + dir_ + ": " + why +
         " (make the folder writable, or play with --no-keep)");
}

std::optional<std::vector<ScoreEntry>> ScoreFolder::readTable(bool mayMoveAside) {
    const std::string path = tablePath();
    std::string text;
    const int error = readWhole(path, text);
    if (error == ENOENT) return std::vector<ScoreEntry>{};
    std::string damage;
    if (error != 0) {
        damage = reason(error);
    } else {
        try {
            return parseScoreTable(text);
        } catch (const ScoreTableError& e) {
            damage = "line " + std::to_string(e.line) + ": " + e.reason;
        }
    }
    const std::string said = "the table of best games " + path + " cannot be read (" + damage + ")";
    if (!mayMoveAside) {
        say_(said);
        return std::nullopt;
    }
    const std::string aside =
        freeName(path + "." + localTime("%Y-%m-%d-%H%M%S"), ".damaged", exists);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        say_(said + "; it could not be moved aside: " + reason(errno));
        return std::nullopt;
    }
    say_(said + "; it was moved to " + aside + " and a new table starts");
    return std::vector<ScoreEntry>{};
}

std::optional<std::size_t> ScoreFolder::keep(const KeptGame& game, const std::string& date) {
    if (const int error = makeFolders(dir_ + "/demos")) {
        cannotKeep(reason(error));
        return std::nullopt;
    }
    Lock lock(*this);
    if (!lock.held()) {
        cannotKeep(lock.error());
        return std::nullopt;
    }
    std::optional<std::vector<ScoreEntry>> table = readTable(true);
    if (!table) {
        cannotKeep("its table is damaged");
        return std::nullopt;
    }
    ScoreEntry entry;
    entry.score = std::llround(game.score);
    entry.level = std::llround(game.level);
    entry.frames = game.frames;
    entry.date = date;
    const std::optional<std::size_t> place = placeInTable(*table, entry.score);
    if (!place) return std::nullopt;

    // The demo's name says when and what; a name still on disk or in the table is not reused.
    std::string stamp = date;
    for (char& c : stamp)
        if (c == ' ') c = '-';
    stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
    entry.demo =
        freeName(stamp + "-" + std::to_string(entry.score), ".txt", [&](const std::string& name) {
            for (const ScoreEntry& e : *table)
                if (e.demo == name) return true;
            return exists(demoPath(name));
        });
    if (const int error = writeWhole(demoPath(entry.demo), game.demo)) {
        cannotKeep(reason(error));
        return std::nullopt;
    }
    table->insert(table->begin() + static_cast<std::ptrdiff_t>(*place), entry);
    std::optional<ScoreEntry> dropped;
    if (table->size() > kKeptGames) {
        dropped = table->back();
        table->pop_back();
    }
    if (const int error = writeWhole(tablePath(), formatScoreTable(*table))) {
        ::unlink(demoPath(entry.demo).c_str());
        cannotKeep(reason(error));
        return std::nullopt;
    }
    // Its game is no longer in the table, so nothing names its demo.
    if (dropped) ::unlink(demoPath(dropped->demo).c_str());
    return place;
}

std::vector<ScoreEntry> ScoreFolder::read() {
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0) return {};
    // A folder that cannot be written can still be shown; then nothing is moved aside.
    Lock lock(*this);
    std::optional<std::vector<ScoreEntry>> table = readTable(lock.held());
    return table ? *table : std::vector<ScoreEntry>{};
}

}  // namespace kv
