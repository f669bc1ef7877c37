/*
 * Keeps the best games in a folder that several running games may share: a text table, a lock file
 * and a demo file for each game in the table. ScoreFolder::keep takes a finished game through it
 * all under the lock: it reads the table, moves a damaged one aside, sweeps leftovers, finds the
 * place, then writes the demo and after it the table. The demo goes first so that the table names
 * it only once it is on the disk; a game killed between the two writes leaves an unnamed demo for
 * the next sweep. ScoreFolder::read takes no lock and changes nothing. Failures reach the user as
 * lines through say_.
 */
#include "records/score_folder.h"

#include <dirent.h>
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
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "records/output_file.h"
#include "records/stale_temporaries.h"
#include "records/text_words.h"
#include "records/whole_file.h"

namespace kv {

namespace {

// Another game holds the table for a few milliseconds; one that holds it this long is stuck.
constexpr auto kLockSayAfter = std::chrono::seconds(1);
// The lock is polled because a blocking flock could not be given up after a set time. At this pace
// roughly a hundred tries pass before the user is told of the wait.
constexpr auto kLockRetry = std::chrono::milliseconds(10);

std::string reason(int error) {
    if (error == EISDIR) return "it is a folder";
    if (error == EINVAL) return "it is not a plain file";
    return std::strerror(error);
}

// What to do about an error met in the folder.
std::string adviceFor(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "free some space on the disk, or play with --no-keep";
        case EACCES:
        case EPERM:
        case EROFS:
            return "make the folder writable, or play with --no-keep";
        // Both mean that something other than a folder stands where a folder is needed.
        case ENOTDIR:
        case EEXIST:
            return "make it a folder, or play with --no-keep";
        default:
            return "see to the disk, or play with --no-keep";
    }
}

// lstat does not follow links, so a dangling symbolic link counts as taken and its name is not
// chosen for a new file.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Written to a temporary beside it, flushed to the disk and renamed over it; 0 or the errno.
int writeWhole(const std::string& path, const std::string& text) {
    OutputTarget target(path);
    const int fd = target.fd();
    if (fd < 0) return target.openError();
    int error = writeAllAndSync(fd, text);
    // A failed close can be the first sign that the data was not stored, so it stops the rename;
    // an error met earlier is kept as the cause. finish runs after the close in either case, since
    // with false it removes the temporary.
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
    // The count starts at 2: when "2026-12-21-093012-12300.txt" is taken,
    // "2026-12-21-093012-12300-2.txt" is tried next. The name is only found, not reserved, so
    // callers hold the lock until they have used it.
    for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n) + ending;
    return name;
}

}  // namespace

std::string standardScoreFolder(std::string& why) {
    // A relative XDG_DATA_HOME is to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/kelvotrane";
    const char* home = std::getenv("HOME");
    // HOME must be absolute too, so that the folder does not depend on where the game was started.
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
    // Ends either held, with an open descriptor and no error text, or not held, with fd_ at -1 and
    // both texts set. The folder must exist already: O_CREAT makes the file but not its parent.
    explicit Lock(ScoreFolder& folder) {
        const std::string path = folder.dir_ + "/scores.lock";
        // The file's content means nothing; only the flock on it counts. It has to stay in place
        // after use: were it removed, a game waiting on the old file and one that made a new file
        // could both hold "the" lock. O_CLOEXEC keeps a program started from here from inheriting
        // the descriptor and the lock with it.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = reason(errno);
            advice_ = adviceFor(errno);
            return;
        }
        // A steady clock, so that setting the system's time neither shortens nor stretches the
        // wait.
        const auto start = std::chrono::steady_clock::now();
        bool said = false;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error_ = reason(errno);
                advice_ = adviceFor(errno);
                break;
            }
            const auto waited = std::chrono::steady_clock::now() - start;
            // Tested after a failed try, so even a limit of zero allows one try. It comes before
            // the waiting line, so a limit under a second gives up without that line.
            if (waited >= folder.lockGiveUp_) {
                char seconds[32];
                // "%g" drops needless zeros: 10000 ms reads "10" and 1500 ms reads "1.5".
                std::snprintf(seconds, sizeof seconds, "%g",
                              std::chrono::duration<double>(folder.lockGiveUp_).count());
                error_ = path + " stayed locked for " + seconds + " s";
                advice_ =
                    "another kelvotrane holds it: end that one if it is stuck, or play with "
                    "--no-keep";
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
    const std::string& advice() const { return advice_; }

  private:
    int fd_ = -1;
    std::string error_;
    std::string advice_;
};

ScoreFolder::ScoreFolder(std::string dir, std::function<void(const std::string&)> say,
                         std::chrono::milliseconds lockGiveUp)
    : dir_(std::move(dir)), say_(std::move(say)), lockGiveUp_(lockGiveUp) {}

void ScoreFolder::cannotKeep(const std::string& why, const std::string& advice) {
    say_("cannot keep this game's score in " + dir_ + ": " + why + " (" + advice + ")");
}

ScoreFolder::TableRead ScoreFolder::readTable() const {
    TableRead read;
    std::string text;
    read.error = readWhole(tablePath(), text);
    // No file yet counts as an empty table, not as an error. The parse below still runs, and on
    // empty text it throws and fills `damage` while the table set here stays; callers therefore
    // decide by `table`, not by `damage`.
    if (read.error == ENOENT) {
        read.error = 0;
        read.table.emplace();
    }
    if (read.error != 0) return read;
    try {
        read.table = parseScoreTable(text);
    } catch (const ScoreTableError& e) {
        read.damage = "line " + std::to_string(e.line) + ": " + e.reason;
    }
    return read;
}

bool ScoreFolder::moveAside(const std::string& damage) {
    const std::string path = tablePath();
    const std::string said = "the table of best games " + path + " is damaged (" + damage + ")";
    // Gives a name such as "scores.txt.2026-12-21-093012.damaged". sweep looks for this beginning
    // and ending, so the two places must change together.
    const std::string aside =
        freeName(path + "." + localTime("%Y-%m-%d-%H%M%S"), ".damaged", exists);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        // Saved at once, as building the message may change errno.
        const int error = errno;
        say_(said + "; it could not be moved aside (" + reason(error) +
             "), so this game is not kept (" + adviceFor(error) + ")");
        return false;
    }
    say_(said + "; it was moved to " + aside + " and a new table starts");
    return true;
}

// Under the lock no other game is between writing a demo and the table that names it: a demo
// that no line names, or a temporary, is what a game killed meanwhile left. A damaged table
// moved aside still names its demos, so they stay for whoever mends it.
void ScoreFolder::sweep(const std::vector<ScoreEntry>& table) {
    removeStaleTemporaries(dir_, "scores.txt");
    const std::string demos = dir_ + "/demos";
    removeStaleTemporaries(demos, "");
    std::set<std::string> named;
    // Collects the names to spare: first those of the table in use, then those found in damaged
    // tables.
    for (const ScoreEntry& e : table) named.insert(e.demo);
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir_.c_str()), ::closedir);
    while (folder) {
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        const std::string ending = ".damaged";
        if (name.rfind("scores.txt.", 0) != 0 || name.size() < ending.size() ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        std::string text;
        if (readWhole(dir_ + "/" + name, text) != 0) continue;
        // A damaged table does not parse, so its columns are not relied on: a word anywhere in it
        // that could be a demo's name is spared. A wrong guess only keeps a file longer.
        for (std::string_view rest = text; !rest.empty();)
            for (const std::string_view word : words(takeLine(rest)))
                if (isDemoName(word)) named.insert(std::string(word));
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> kept(::opendir(demos.c_str()), ::closedir);
    while (kept) {
        const dirent* entry = ::readdir(kept.get());
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        // A file whose name the table could not hold was not made by keep, so it is left alone.
        if (!isDemoName(name) || named.count(name) != 0) continue;
        struct stat st {};
        // Only a plain file goes; a folder or a symbolic link with a fitting name stays.
        if (::lstat(demoPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(demoPath(name).c_str());
    }
}

// An empty result means either a failure, which the user has been told of, or a score below the
// ten best, which is not announced.
std::optional<std::size_t> ScoreFolder::keep(const KeptGame& game, const std::string& date,
                                             std::string* demoName) {
    if (const int error = makeFolders(dir_ + "/demos", 0755)) {
        cannotKeep(reason(error), adviceFor(error));
        return std::nullopt;
    }
    // Held until the function returns, so the table read below is still the current one when it is
    // replaced.
    Lock lock(*this);
    if (!lock.held()) {
        cannotKeep(lock.error(), lock.advice());
        return std::nullopt;
    }
    TableRead read = readTable();
    // A table that cannot be read may hold the ten best all the same: nothing is kept over it.
    if (read.error != 0) {
        cannotKeep("the table " + tablePath() + " cannot be read (" + reason(read.error) +
                       "); it is left as it is",
                   "make it a plain file that can be read, or play with --no-keep");
        return std::nullopt;
    }
    if (!read.table) {
        // Must come before sweep, which then finds the moved table and spares the demos it names.
        if (!moveAside(read.damage)) return std::nullopt;
        read.table.emplace();
    }
    std::optional<std::vector<ScoreEntry>>& table = read.table;
    sweep(*table);
    ScoreEntry entry;
    // The place is found with this rounded score, the number the table stores, so the order still
    // holds when the file is read again.
    entry.score = std::llround(game.score);
    entry.level = std::llround(game.level);
    entry.frames = game.frames;
    entry.date = date;
    const std::optional<std::size_t> place = placeInTable(*table, entry.score);
    if (!place) return std::nullopt;

    // The demo's name says when and what; a name still on disk or in the table is not reused.
    std::string stamp = date;
    // "2026-12-21 09:30:12" becomes "2026-12-21-09:30:12" here and "2026-12-21-093012" once the
    // colons are gone. Both steps are needed, as isDemoName allows neither a space nor a colon.
    for (char& c : stamp)
        if (c == ' ') c = '-';
    stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
    entry.demo =
        freeName(stamp + "-" + std::to_string(entry.score), ".txt", [&](const std::string& name) {
            // The table is asked as well as the disk, since a demo deleted by hand is still named
            // there.
            for (const ScoreEntry& e : *table)
                if (e.demo == name) return true;
            return exists(demoPath(name));
        });
    if (const int error = writeWhole(demoPath(entry.demo), game.demo)) {
        cannotKeep(reason(error), adviceFor(error));
        return std::nullopt;
    }
    // With ten games and place 3, the new game goes in fourth, the table grows to eleven and the
    // last is dropped. A place is at most 9, so the dropped game is not the new one.
    table->insert(table->begin() + static_cast<std::ptrdiff_t>(*place), entry);
    std::optional<ScoreEntry> dropped;
    if (table->size() > kKeptGames) {
        dropped = table->back();
        table->pop_back();
    }
    // On failure the new demo is removed, as the table in place does not name it. The dropped
    // game's demo is still there, because it is deleted only after the new table is written.
    if (const int error = writeWhole(tablePath(), formatScoreTable(*table))) {
        ::unlink(demoPath(entry.demo).c_str());
        cannotKeep(reason(error), adviceFor(error));
        return std::nullopt;
    }
    // Its game is no longer in the table, so nothing names its demo.
    if (dropped) ::unlink(demoPath(dropped->demo).c_str());
    if (demoName != nullptr) *demoName = entry.demo;
    return place;
}

std::optional<std::vector<ScoreEntry>> ScoreFolder::read() {
    // The table is only ever replaced whole, by a rename: it reads whole without the lock.
    const TableRead read = readTable();
    const std::string what = "the table of best games " + tablePath();
    if (read.error != 0)
        say_(what + " cannot be read (" + reason(read.error) +
             "); it is left as it is (make it a plain file that can be read)");
    // A table that does not exist yet comes back empty and nothing is said.
    if (read.error == 0 && !read.table)
        say_(what + " is damaged (" + read.damage +
             "); it is left as it is, and the next game kept moves it aside");
    return read.table;
}

}  // namespace kv
