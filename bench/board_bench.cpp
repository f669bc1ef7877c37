// make bench-board: what the shared board takes. Prints submissions a second at the front with
// 64 clients, verifications a second with 1, 2, 4 and 8 workers (and the ratio to one), and the
// p99 of GET /api/board meanwhile. A private cluster of its own, in a temporary folder.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pqxx/pqxx>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/front.h"
#include "board/private_cluster.h"
#include "board/store.h"
#include "board/worker.h"

namespace fs = std::filesystem;
using namespace kv::board;
using Clock = std::chrono::steady_clock;

namespace {

// Starts a private database cluster and a board front in this process, empties the store before
// each measurement, and loads the front over loopback HTTP. The submission round runs first with
// no workers, so it times the front alone. Each verification round then fills the queue before its
// workers exist, so they are timed on a full backlog. During each load a reader thread keeps
// asking for the board, and its p99 is printed on the same line as the rate. The cluster must be
// gone before its folder is removed at the end.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same game each time, its identity made its own by the blank lines after it, which the
// demo's reader passes over: every run is a whole game to verify.
std::string variant(const std::string& demo, int n) {
    return demo + std::string(static_cast<std::size_t>(n), '\n');
}

// Opens a connection of its own for each call and reads the first column of the first row, so the
// query must return a row, as count(*) does.
std::int64_t countOf(const std::string& database, const std::string& sql) {
    pqxx::connection db(database);
    pqxx::work t(db);
    return t.exec(sql)[0][0].as<std::int64_t>();
}

// Variants are numbered from 0 again in each measurement, so the runs of the one before must be
// gone first. Without the commit the truncation would roll back when the transaction object is
// destroyed.
void emptyStore(const std::string& database) {
    pqxx::connection db(database);
    pqxx::work t(db);
    t.exec("TRUNCATE runs, players RESTART IDENTITY");
    t.commit();
}

// GET /api/board over and over from a thread of its own; the latencies in ms.
class BoardReader {
  public:
    // The thread starts in the body, once stop_ and times_ are constructed. It captures this, so
    // the object must stay in place until finish has joined it.
    explicit BoardReader(int port) {
        thread_ = std::thread([this, port] {
            httplib::Client c("127.0.0.1", port);
            while (!stop_) {
                const auto start = Clock::now();
                const httplib::Result r = c.Get("/api/board?limit=10");
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // A failed read or another status leaves no sample, so the p99 covers answered
                // reads alone.
                if (r && r->status == 200) times_.push_back(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Stops and gives the p99 and the number of reads.
    std::pair<double, std::size_t> finish() {
        // The flag comes before the join, or the loop would not end. After the join times_ belongs
        // to the caller's thread, which is why it needs no lock.
        stop_ = true;
        thread_.join();
        if (times_.empty()) return {0, 0};
        std::sort(times_.begin(), times_.end());
        // The index is 99 hundredths of the count, rounded down: 1000 reads give times_[990], and
        // 50 reads give times_[49], the slowest.
        return {times_[std::min(times_.size() - 1, times_.size() * 99 / 100)], times_.size()};
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<double> times_;
    std::thread thread_;
};

// 64 clients, each its own name, posting distinct demos for `seconds`.
void submissions(int port, const std::string& database, const std::string& demo, double seconds) {
    emptyStore(database);
    constexpr int kClients = 64;
    std::atomic<int> taken{0}, failed{0};
    // Shared by the clients, so next++ gives each post a number no other post of this round has.
    std::atomic<int> next{0};
    BoardReader reader(port);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(30);
            const std::string token = "benchtoken-" + std::to_string(i) + std::string(32, 'x');
            const httplib::Headers headers{{"Board-Name", "bench" + std::to_string(i)},
                                           {"Authorization", "Bearer " + token}};
            // The deadline is checked between posts, so one begun just before it still completes
            // and is counted. The elapsed time is therefore taken after the joins, not assumed to
            // be `seconds`.
            while (Clock::now() < end) {
                const httplib::Result r =
                    c.Post("/api/runs", headers, variant(demo, next++), "text/plain");
                // No answer at all, such as a read timeout, counts as failed just like a status
                // other than 202.
                if (r && r->status == 202)
                    ++taken;
                else
                    ++failed;
            }
        });
    for (std::thread& t : clients) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto [p99, reads] = reader.finish();
    std::printf(
        "submissions: %d taken in %.1f s by 64 clients: %.0f a second (%d failed); "
        "GET /api/board p99 %.1f ms over %zu reads\n",
        taken.load(), elapsed, taken / elapsed, failed.load(), p99, reads);
}

// `runs` runs queued, then `count` workers until every one is verified.
double verifications(int port, const std::string& database, const WorkerSetup& setup,
                     const std::string& demo, int count, int runs) {
    emptyStore(database);
    {
        httplib::Client c("127.0.0.1", port);
        const std::string token = "benchtoken-verify" + std::string(32, 'x');
        const httplib::Headers headers{{"Board-Name", "verify"},
                                       {"Authorization", "Bearer " + token}};
        for (int i = 0; i < runs; ++i) c.Post("/api/runs", headers, variant(demo, i), "text/plain");
    }
    BoardReader reader(port);
    // Taken before the workers are built, so their start-up is part of the measured time.
    const auto start = Clock::now();
    double elapsed = 0;
    {
        Workers workers(setup, count);
        // Waits for runs to leave both states, whatever their result. The end is noticed up to
        // about 20 ms late, plus the time of the query.
        while (countOf(database,
                       "SELECT count(*) FROM runs WHERE status IN ('queued', 'verifying')") > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Read inside the block, so that the destruction of the workers is not counted.
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const auto [p99, reads] = reader.finish();
    // Only runs verified with this very score count, so one that ended any other way lowers the
    // rate: 300 such runs in 40 s give 7.50 a second, even if 320 were queued.
    const std::int64_t verified = countOf(database,
                                          "SELECT count(*) FROM runs WHERE status = "
                                          "'verified' AND score = 4079");
    const double rate = static_cast<double>(verified) / elapsed;
    std::printf(
        "verifications, %d worker%s: %lld of %d verified in %.2f s: %.2f a second; "
        "GET /api/board p99 %.1f ms over %zu reads\n",
        count, count == 1 ? "" : "s", static_cast<long long>(verified), runs, elapsed, rate, p99,
        reads);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: board_bench BOARD-PROGRAM DATA DEMO [SECONDS] [RUNS]\n");
        return 2;
    }
    const std::string program = argv[1], data = argv[2];
    const std::string demo = readText(argv[3]);
    const double seconds = argc > 4 ? std::atof(argv[4]) : 10;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 320;
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char name[] = "/tmp/kvboard-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) return 1;
    // Run by root, the cluster runs as postgres, which must reach its folder.
    fs::permissions(name, fs::perms(0755));
    int status = 0;
    try {
        PrivateCluster cluster(name, PrivateCluster::Options{false});
        cluster.start();
        const std::string database = cluster.connection();
        {
            pqxx::connection db(database);
            upgradeSchema(db);
        }
        FrontSetup f;
        f.database = database;
        // Port 0 lets the system pick a free one, so front.port() is asked for the real number
        // after bind.
        f.port = 0;
        f.requestsPerSecond = 0;
        f.submissionsPerMinute = 0;
        f.nameSubmissionsPerMinute = 0;
        Front front(f);
        if (!front.bind()) return 1;
        // serve holds its thread until the front is stopped, so it gets one of its own. Binding
        // came first, so the port is known before a client connects.
        std::thread serving([&front] { front.serve(); });
        std::printf("board bench on %u cores\n", std::thread::hardware_concurrency());
        submissions(front.port(), database, demo, seconds);
        WorkerSetup w;
        w.database = database;
        w.name = "bench";
        w.verifier.program = program;
        w.verifier.dataDir = data;
        w.pollSeconds = 0.5;
        double one = 0;
        // The count of 1 must stay first, as later rates are divided by its rate: 2.50 then 4.80
        // prints 1.92 times. If it verified nothing, no ratio is printed.
        for (const int count : {1, 2, 4, 8}) {
            const double rate = verifications(front.port(), database, w, demo, count, runs);
            if (count == 1) one = rate;
            if (count > 1 && one > 0) std::printf("  %.2f times one worker\n", rate / one);
        }
        // Stop before join: the other way round, the join would wait on a serve that nobody ends.
        front.stop();
        serving.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board bench: %s\n", e.what());
        status = 1;
    }
    // Runs after the try block, whose end or unwinding has already destroyed the cluster that
    // lives in this folder.
    fs::remove_all(name);
    return status;
}
