// kelvotrane-board: the shared board's front and its verification workers.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/front.h"
#include "board/private_cluster.h"
#include "board/replay.h"
#include "board/static_site.h"
#include "board/store.h"
#include "board/verifier.h"
#include "board/worker.h"
#include "core/rules_version.h"
#include "machine/files.h"

#ifndef KV_DATA_FOLDER
// Each of these four may be defined by the build; the fallbacks let the file compile without them.
#define KV_DATA_FOLDER ""
#endif
#ifndef KV_DATA_FROM_PROGRAM
#define KV_DATA_FROM_PROGRAM ""
#endif
#ifndef KV_SITE_FOLDER
#define KV_SITE_FOLDER ""
#endif
#ifndef KV_VERSION
#define KV_VERSION "0"
#endif

namespace fs = std::filesystem;
using namespace kv::board;

namespace {

// The defaults named here are written out again as the initial values in Options, so change both
// together.
const char* const kUsage = R"(Usage: kelvotrane-board serve [OPTION...]
       kelvotrane-board work [OPTION...]
The shared board of KELVOTRANE: a score counts once its demo replays to it.

  serve                the HTTP front and, by default, a verification worker a core
  work                 verification workers alone, for more machines

  --database URI       the PostgreSQL store (postgresql://...); default: serve runs a
                       private cluster in $XDG_DATA_HOME/kelvotrane-board/, work joins it
  --workers N          verification workers (serve: 0 for a front alone)
  --listen ADDR[:PORT] where the front listens (default 127.0.0.1:8080)
  --tls-cert FILE      serve HTTPS with this certificate (with --tls-key)
  --tls-key FILE       and this key
  --data DIR           the game's data folder, for the replays
  --site DIR           the game's built page, served under /play/ (default: the
                       build's build-web/site, or the installed one)
  --lease SECONDS      how long a worker's claim of a run lasts unless renewed (default 10)
  --request-rate N     requests a second from one address (default 20; 0: no limit)
  --submit-rate N      runs a minute from one address (default 30; 0: no limit)
  --name-rate N        runs a minute under one name (default 12; 0: no limit)
  --connections N      connections served at once (default 512)
  --longest SECONDS    a replay ends without a verdict after that much play (default 14400)
  --help, --version    what they say
)";

// The initial values are the defaults, and parse overwrites only what the command line names.
// `workers` is optional because 0 is a real choice for serve, a front alone, while an unset value
// means one worker for each hardware thread.
struct Options {
    std::string command;
    std::string database;
    std::optional<int> workers;
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string tlsCert, tlsKey, dataDir, site;
    double lease = 10;
    double requestRate = 20, submitRate = 30, nameRate = 12;
    int connections = 512;
    double longest = kLongestGameSeconds;
};

// The workers and the front log from their own threads; the lock keeps each line in one piece.
std::mutex logMutex;
void logLine(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::cerr << "kelvotrane-board: " << line << '\n' << std::flush;
}

int usageError(const std::string& message) {
    std::cerr << "kelvotrane-board: " << message
              << " (kelvotrane-board --help lists the options)\n";
    // Status 2 marks a bad command line, while failures in run return 1.
    return 2;
}

template <typename T>
bool number(std::string_view text, T& out) {
    // The whole text must be the number: "12" passes, while "12x", "" and " 12" fail. With "12x"
    // `out` has already become 12, so a caller must not use it after a false.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// Returns an error, or nothing.
std::string parse(const std::vector<std::string_view>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        std::string_view value;
        bool hasValue = false;
        // "--workers=4" splits into "--workers" and "4". The split is at the first =, so a
        // database URI with more of them in it stays whole.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string_view::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasValue = true;
        }
        // Takes the value after the =, or else the next argument, which it consumes by moving `i`
        // on. Call it once per option, or a second argument is swallowed. The next argument is
        // taken as it is, even if it starts with "--".
        auto need = [&](std::string_view& v) {
            if (hasValue) {
                v = value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string_view v;
        const std::string name(a);
        // `replay` is accepted here too, though the usage text lists only serve and work.
        if (a == "serve" || a == "work" || a == "replay") {
            if (!o.command.empty()) return "one command at a time: " + o.command + " or " + name;
            o.command = name;
        } else if (a == "--help" || a == "--version") {
            // Returns at once, so later arguments are not looked at and the checks after the loop
            // do not apply.
            o.command = name;
            return {};
        } else if (a == "--database") {
            if (!need(v)) return name + " needs a value";
            o.database = v;
        } else if (a == "--workers") {
            // Parsed into a local, so o.workers is set only by a number in range.
            int n = 0;
            if (!need(v) || !number(v, n) || n < 0 || n > 1024)
                return name + " needs a number from 0 to 1024";
            o.workers = n;
        } else if (a == "--listen") {
            if (!need(v)) return name + " needs ADDRESS or ADDRESS:PORT";
            const std::string text(v);
            std::string port;
            if (text.rfind('[', 0) == 0) {  // [IPv6] or [IPv6]:PORT
                const std::size_t close = text.find(']');
                if (close == std::string::npos) return "--listen: a [ without its ]";
                // "[::1]:9000" gives the host "::1" and the port "9000"; "[::1]" alone leaves the
                // port text empty.
                o.host = text.substr(1, close - 1);
                if (close + 1 < text.size()) {
                    if (text[close + 1] != ':') return "--listen: ADDRESS:PORT or [ADDRESS]:PORT";
                    port = text.substr(close + 2);
                }
            } else if (std::count(text.begin(), text.end(), ':') == 1) {
                o.host = text.substr(0, text.find(':'));
                port = text.substr(text.find(':') + 1);
            } else {
                o.host = text;  // a name, an IPv4 address or a bare IPv6 address
            }
            // With no port given, o.port keeps its earlier value, 8080 by default. Port 0 is
            // allowed, and the port in use is then asked of the front once it is bound.
            if (!port.empty() && (!number(port, o.port) || o.port < 0 || o.port > 65535))
                return "--listen's port must be a number from 0 to 65535";
            if (o.host.empty()) return "--listen needs an address";
        } else if (a == "--tls-cert") {
            if (!need(v)) return name + " needs a file";
            o.tlsCert = v;
        } else if (a == "--tls-key") {
            if (!need(v)) return name + " needs a file";
            o.tlsKey = v;
        } else if (a == "--data") {
            if (!need(v)) return name + " needs a folder";
            o.dataDir = v;
        } else if (a == "--site") {
            if (!need(v)) return name + " needs a folder";
            o.site = v;
        } else if (a == "--lease") {
            if (!need(v) || !number(v, o.lease) || o.lease < 0.5 || o.lease > 3600)
                return name + " needs seconds from 0.5 to 3600";
        } else if (a == "--request-rate" || a == "--submit-rate" || a == "--name-rate") {
            // A reference to the chosen field, so that number writes straight into the options.
            double& rate = a == "--request-rate"  ? o.requestRate
                           : a == "--submit-rate" ? o.submitRate
                                                  : o.nameRate;
            if (!need(v) || !number(v, rate) || rate < 0) return name + " needs a number from 0";
        } else if (a == "--longest") {
            if (!need(v) || !number(v, o.longest) || o.longest <= 0)
                return name + " needs seconds of play";
        } else if (a == "--connections") {
            if (!need(v) || !number(v, o.connections) || o.connections < 1 || o.connections > 65536)
                return name + " needs a number from 1 to 65536";
        } else {
            return "unknown option " + name;
        }
    }
    // These checks concern the options together, so they wait until all arguments are read and
    // their order does not matter.
    if (o.command.empty()) return "say serve or work";
    // True when just one of the two is empty: both or neither must be given.
    if (o.tlsCert.empty() != o.tlsKey.empty()) return "--tls-cert and --tls-key go together";
    return {};
}

fs::path boardFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts. A relative or empty XDG_DATA_HOME is passed over for HOME, and
    // with neither usable the result is an empty path, which run reports.
    if (data != nullptr && *data == '/') return fs::path(data) / "kelvotrane-board";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return fs::path(home) / ".local/share/kelvotrane-board";
    return {};
}

std::string selfPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the link's own path stands in for the program's.
    return error ? std::string("/proc/self/exe") : self.string();
}

// Waits for SIGINT or SIGTERM, which every thread has blocked, and calls `stop`.
std::thread stopOnSignal(std::function<void()> stop) {
    // The thread owns `stop`, but whatever `stop` refers to must live until the thread is joined.
    return std::thread([stop = std::move(stop)] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
        stop();
    });
}

// Connects once to bring the schema up to date, waiting a while for a store that starts.
bool upgrade(const std::string& database) {
    // Attempts 0 to 20 make 21 tries with 20 pauses of half a second, so about ten seconds besides
    // the time spent connecting.
    for (int attempt = 0;; ++attempt) {
        try {
            pqxx::connection db(database);
            upgradeSchema(db);
            return true;
        } catch (const std::exception& e) {
            // Only a store that is down is worth another try; any other error, such as a failed
            // upgrade, ends the loop at once.
            if (!isStoreDown(e) || attempt == 20) {
                logLine(std::string("the store cannot be used: ") + e.what());
                return false;
            }
            if (attempt == 0) logLine("waiting for the store");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
}

int run(const Options& o) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Must come before any thread starts, because threads inherit the mask. A thread without it
    // could take the signal, and the default action would end the process with no orderly stop.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);

    // Declared ahead of the front and the workers, so it is destroyed after them on every return:
    // they use the store it runs.
    std::optional<PrivateCluster> cluster;
    std::string database = o.database;
    if (database.empty()) {
        const fs::path folder = boardFolder();
        if (folder.empty()) {
            logLine(
                "no folder for the private store (neither XDG_DATA_HOME nor HOME is set); "
                "set one or give --database");
            return 1;
        }
        if (o.command == "serve") {
            // Only serve starts the private cluster; work just joins one that is already there.
            cluster.emplace(folder);
            try {
                cluster->start();
            } catch (const ClusterError& e) {
                logLine(e.what());
                return 1;
            }
            logLine("the store is the private cluster in " + folder.string());
        } else if (!fs::exists(folder / "socket" / ".s.PGSQL.5432")) {
            // The file looked for is the socket PostgreSQL makes for port 5432. Without it, work
            // stops here with advice and does not go on to wait in upgrade.
            logLine("no board serves from " + folder.string() +
                    ": start kelvotrane-board serve there first, or give --database");
            return 1;
        }
        database = PrivateCluster::connectionFor(folder);
    }
    // The schema is brought up to date before a worker or the front is created.
    if (!upgrade(database)) return 1;

    WorkerSetup w;
    w.database = database;
    w.verifier.program = selfPath();
    w.verifier.dataDir = o.dataDir;
    w.verifier.limits.gameSeconds = o.longest;
    w.leaseSeconds = o.lease;
    w.log = logLine;
    // hardware_concurrency may return 0 when it cannot tell, so the default is at least 1. An
    // explicit 0 is kept.
    const int count =
        o.workers.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

    if (o.command == "work") {
        Workers workers(w, count);
        logLine("verifying runs of rules version " + std::to_string(kv::kRulesVersion) + " with " +
                std::to_string(count) + " workers");
        // With no front to serve, the main thread waits for the signal itself; it can, since both
        // signals were blocked at the start.
        sigset_t wait;
        sigemptyset(&wait);
        sigaddset(&wait, SIGINT);
        sigaddset(&wait, SIGTERM);
        int signal = 0;
        sigwait(&wait, &signal);
        logLine("stopping: the workers finish the runs they hold");
        workers.stop();
        return 0;
    }

    FrontSetup f;
    f.database = database;
    f.host = o.host;
    f.port = o.port;
    f.tlsCert = o.tlsCert;
    f.tlsKey = o.tlsKey;
    f.requestsPerSecond = o.requestRate;
    // The burst is twice the rate here, 40 for the default 20, while the two limits by the minute
    // use the rate itself. A rate of 0 gives a burst of 0.
    f.requestBurst = o.requestRate * 2;
    f.submissionsPerMinute = o.submitRate;
    f.submissionBurst = o.submitRate;
    f.nameSubmissionsPerMinute = o.nameRate;
    f.nameBurst = o.nameRate;
    f.connections = o.connections;
    f.log = logLine;
    f.gameSite = findGameSite(o.site, selfPath(), KV_SITE_FOLDER).string();
    // Finding no page is an error only when --site asked for one; otherwise the board serves
    // without it.
    if (f.gameSite.empty() && !o.site.empty()) {
        logLine("--site " + o.site + " holds no built game page (index.html and sw.js); " +
                "make web builds one in build-web/site");
        return 1;
    }
    logLine(f.gameSite.empty() ? "the game's page is not built: /play/ answers 404 until make web "
                                 "builds it in build-web/site"
                               : "serving the game's page from " + f.gameSite + " under /play/");
    Front front(f);
    // Binding comes before the workers, so an address that cannot be bound ends the program before
    // any worker starts.
    if (!front.bind()) return 1;
    std::optional<Workers> workers;
    // With a count of 0 the optional stays empty, and the shutdown below skips it.
    if (count > 0) workers.emplace(w, count);
    // The port comes from the front, not the options, because with port 0 the system picks it. An
    // IPv6 host gets its brackets back for the URL.
    logLine("serving on " + std::string(o.tlsCert.empty() ? "http" : "https") + "://" +
            (o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host) + ":" +
            std::to_string(front.port()) + "/ with " + std::to_string(count) + " workers");
    // serve holds the main thread until the signal thread calls front.stop. The join must stay
    // before the return, since the thread refers to `front` and a std::thread destroyed unjoined
    // ends the program.
    std::thread signals = stopOnSignal([&front] { front.stop(); });
    front.serve();
    signals.join();
    logLine("stopping");
    // The workers stop after the front has stopped serving, while the store is still up.
    if (workers) workers->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Options o;
    if (const std::string error = parse(args, o); !error.empty()) return usageError(error);
    if (o.command == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (o.command == "--version") {
        std::cout << "kelvotrane-board " << KV_VERSION << " (rules version " << kv::kRulesVersion
                  << ", schema version " << kSchemaVersion << ")\n";
        return 0;
    }
    // Set before either command runs, as both depend on the data. A --data folder replaces the
    // standard ones and is not added to them.
    if (!o.dataDir.empty())
        kv::setDataFolders({{"in the folder --data names", fs::path(o.dataDir)}});
    else
        kv::setDataFolders(kv::standardDataFolders(KV_DATA_FROM_PROGRAM, KV_DATA_FOLDER));
    // Handled apart from run, so a replay opens no store, starts no workers and leaves the signals
    // as they are.
    if (o.command == "replay") return replayCommand(o.longest);
    return run(o);
}
