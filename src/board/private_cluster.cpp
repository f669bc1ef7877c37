/*
 * Runs a PostgreSQL server of the board's own under one folder, as a child process reached over a
 * Unix socket. start() makes the folders, has initdb create a cluster when there is none, spawns
 * postgres and polls until it answers; stop(), which the destructor also calls, shuts it down and
 * reaps it. Between the two, pid_ holds the child, and it goes back to -1 once the child has been
 * waited for. Under root both programs switch to the postgres account, which is also given the
 * socket and cluster folders.
 */
#include "board/private_cluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace kv::board {

namespace fs = std::filesystem;

namespace {

// The system's postgres account, when this process is root (PostgreSQL refuses to run as root).
struct Account {
    uid_t uid;
    gid_t gid;
};

// No value means no switch of user: the programs then run as whoever runs this process.
std::optional<Account> clusterAccount() {
    if (geteuid() != 0) return std::nullopt;
    const passwd* pw = getpwnam("postgres");
    if (pw == nullptr)
        throw ClusterError(
            "run as root, the private cluster needs the postgres account; install Debian's "
            "postgresql-15 or run kelvotrane-board as another user");
    return Account{pw->pw_uid, pw->pw_gid};
}

// Starts `argv` with its output into `logFd`, as `account` when given; the child gets SIGINT
// (a fast shutdown, for the postmaster) should this process die first. No shell is involved.
pid_t spawn(const std::vector<std::string>& argv, int logFd, std::optional<Account> account,
            bool dieWithParent) {
    // Built before the fork, because allocating memory in the child could hang on a lock that
    // another thread held at that moment. The pointers borrow from `argv`, which outlives the
    // exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork so that the child can tell later whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe between fork and exec.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // The copies made by dup2 lack the close-on-exec flag, so the log stays open as output and
    // error after the exec while logFd itself closes.
    dup2(logFd, 1);
    dup2(logFd, 2);
    if (account) {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        if (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0)
            _exit(126);
    }
    // Set after the change of user, which clears it.
    if (dieWithParent) {
        // The kernel sends this signal when the thread that forked ends, so start() belongs on a
        // thread that lives as long as the cluster should.
        prctl(PR_SET_PDEATHSIG, SIGINT);
        // A parent that died before prctl took effect would send no signal; a changed parent id
        // reveals that case.
        if (getppid() != parent) _exit(1);
    }
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
}

std::string lastLines(const fs::path& log, int count) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    std::string out;
    const std::size_t from =
        lines.size() > static_cast<std::size_t>(count) ? lines.size() - count : 0;
    for (std::size_t i = from; i < lines.size(); ++i) out += (out.empty() ? "" : " / ") + lines[i];
    return out;
}

// Waits for the child to end, retrying when a signal interrupts the wait. Death by a signal gives
// -1, so a caller testing for 0 sees it as a failure.
int exitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void makeFolder(const fs::path& path, std::optional<Account> account) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        throw ClusterError("cannot make the folder " + path.string() + ": " + error.message());
    if (account && chown(path.c_str(), account->uid, account->gid) != 0)
        throw ClusterError("cannot give " + path.string() + " to the postgres account");
    // Set explicitly since create_directories follows the umask and leaves an existing folder's
    // mode alone.
    chmod(path.c_str(), 0700);
}

}  // namespace

// Prefers version 15 and otherwise takes the highest version that has a postgres program. Names
// that do not start with a number count as 0 and are passed over; a missing directory just yields
// no entries, which ends in the ClusterError.
fs::path postgresPrograms() {
    const fs::path debian15 = "/usr/lib/postgresql/15/bin";
    if (fs::exists(debian15 / "postgres")) return debian15;
    std::error_code error;
    fs::path best;
    int bestVersion = 0;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "postgres")) {
            bestVersion = version;
            best = entry.path() / "bin";
        }
    }
    if (best.empty())
        throw ClusterError(
            "PostgreSQL's programs are not installed; install Debian's postgresql-15, or give "
            "--database postgresql://... of a server elsewhere");
    return best;
}

// Quotes a value for a libpq connection string, so that spaces in a path do not end it: it's
// becomes 'it\'s'.
std::string conninfoQuoted(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string PrivateCluster::connectionFor(const fs::path& folder) {
    // libpq takes a host that begins with a slash as a socket directory, so `folder` should be
    // absolute. The user must match the one initdb is given in start().
    return "host=" + conninfoQuoted((folder / "socket").string()) +
           " dbname=postgres user=kvboard connect_timeout=5";
}

PrivateCluster::PrivateCluster(fs::path folder, Options options)
    : folder_(std::move(folder)), options_(options) {}

PrivateCluster::~PrivateCluster() {
    stop();
}

void PrivateCluster::start() {
    if (running()) return;
    const std::optional<Account> account = clusterAccount();
    const fs::path data = folder_ / "cluster";
    // The longest name adds 26 bytes to the folder's path, so a folder of 74 bytes still passes
    // and one of 75 is refused.
    const fs::path socket = folder_ / "socket";
    // The socket's path must fit a Unix socket address (107 bytes).
    if ((socket / ".s.PGSQL.5432.lock").string().size() > 100)
        throw ClusterError("the board's folder " + folder_.string() +
                           " is too deep for PostgreSQL's socket; set XDG_DATA_HOME to a "
                           "shorter path or give --database");
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error)
        throw ClusterError("cannot make the folder " + folder_.string() + ": " + error.message());
    makeFolder(socket, account);
    const fs::path log = folder_ / "postgres.log";
    // Opened before any change of user, so the children inherit a log they need no right to open.
    // Appending keeps the output of earlier starts.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) throw ClusterError("cannot write " + log.string());
    // Closes this process's copy however start() ends, by return or by exception.
    struct CloseLog {
        int fd;
        ~CloseLog() { close(fd); }
    } closeLog{logFd};
    const fs::path programs = postgresPrograms();

    // PG_VERSION decides whether the folder's data is reused. Without it the folder is emptied,
    // since initdb refuses a directory with files in it.
    if (!fs::exists(data / "PG_VERSION")) {
        // A cluster cut short by an earlier start is begun again.
        fs::remove_all(data, error);
        // Made here because the postgres account may have no right to create it inside folder_;
        // initdb accepts an existing empty directory.
        makeFolder(data, account);
        // With trust the server asks for no password, so the 0700 mode of the socket folder
        // decides who can connect.
        std::vector<std::string> initdb = {(programs / "initdb").string(),
                                           "-D",
                                           data.string(),
                                           "-U",
                                           "kvboard",
                                           "--auth=trust",
                                           "-E",
                                           "UTF8",
                                           "--locale=C",
                                           "--no-instructions"};
        if (!options_.durable) initdb.push_back("--no-sync");
        const pid_t pid = spawn(initdb, logFd, account, false);
        if (pid < 0 || exitStatus(pid) != 0)
            throw ClusterError("initdb could not make the board's cluster in " + data.string() +
                               ": " + lastLines(log, 2));
    }
    // Settings given as arguments override the cluster's own configuration file and apply to an
    // existing cluster at its next start.
    std::vector<std::string> postgres = {(programs / "postgres").string(),
                                         "-D",
                                         data.string(),
                                         "-c",
                                         "listen_addresses=",
                                         "-c",
                                         "unix_socket_directories=" + socket.string(),
                                         "-c",
                                         "unix_socket_permissions=0700",
                                         "-c",
                                         "max_connections=300"};
    // Trades crash protection for speed: after a system crash such a cluster may be damaged beyond
    // recovery.
    if (!options_.durable)
        for (const char* o : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) {
            postgres.push_back("-c");
            postgres.push_back(o);
        }
    pid_ = spawn(postgres, logFd, account, true);
    if (pid_ < 0) throw ClusterError("cannot start postgres");
    const std::string conninfo = connection();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // PQping reports OK only once the server accepts connections; while it is still starting,
        // the loop goes on.
        if (PQping(conninfo.c_str()) == PQPING_OK) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped here, so its number may be reused; clearing it keeps
            // stop() from signalling a stranger.
            pid_ = -1;
            throw ClusterError("the board's cluster in " + data.string() +
                               " did not start: " + lastLines(log, 2));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Shuts the late server down before throwing, so that no child is left behind.
            stop();
            throw ClusterError("the board's cluster in " + data.string() +
                               " did not start within a minute: " + lastLines(log, 2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrivateCluster::stop() {
    if (!running()) return;
    // SIGINT asks for a fast shutdown: open sessions are cut off and their transactions rolled
    // back, without waiting for clients to leave.
    kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        // An error other than EINTR means there is no such child left to wait for, which also
        // counts as stopped.
        if (done == pid_ || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGQUIT);  // an immediate shutdown: the cluster recovers at its next start
            // Blocks without a limit, so that the child is gone and reaped before pid_ is cleared.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

}  // namespace kv::board
