// The board under faults: a worker killed mid-replay, the store stopped during a load,
// connections held open, every input the demo fuzzer keeps.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <set>

#include "board/identity.h"
#include "board_fixture.h"

// Brings faults on the board and judges the outcome from its HTTP answers and from the rows left
// in the store. Runs enter through submitRun or postRun and are verified by workers, either
// threads beside the test or a separate process that can be killed. Each test first empties the
// store, because later checks count whole tables. Outcomes that come with time are polled with
// waitFor, while value reads single fields back as text.
extern char** environ;

namespace kv::board::testing {
namespace {

// A `kelvotrane-board work` process of its own, killed at the end of the test.
class WorkProcess {
  public:
    // The pointers in argv lead into the strings of args, so args must be complete before the
    // first pointer is taken and must not change until the spawn returns. If the spawn fails, pid_
    // is -1 and kill9 does nothing.
    explicit WorkProcess(double lease) {
        std::vector<std::string> args = {
            KV_BOARD_BINARY,       "work",   "--database", database(), "--workers", "1", "--lease",
            std::to_string(lease), "--data", KV_DATA_DIR};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~WorkProcess() { kill9(); }
    void kill9() {
        // Without this guard a pid of -1 would send SIGKILL to every process the user may signal,
        // and 0 to the test's own process group. It also lets the destructor run after an explicit
        // kill9.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        // Reaps the child, so the process is really gone when kill9 returns. From here the system
        // may reuse the pid, which is why it is forgotten at once.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// Gives the first column of the first row as text, and nullopt both for no row and for NULL. Each
// call opens its own connection and transaction, so it sees what others have committed by then.
std::optional<std::string> value(const std::string& sql) {
    pqxx::connection db(database());
    pqxx::work t(db);
    const pqxx::result r = t.exec(sql);
    if (r.empty() || r[0][0].is_null()) return std::nullopt;
    return r[0][0].as<std::string>();
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return done();
}

TEST(Faults, AWorkerKilledMidReplayLeavesItsRunToAnotherAfterTheLease) {
    emptyStore();
    // The title shown for 2000 s of the game's time: a replay of about a second.
    const std::string demo = idleDemo(43200, 5e8);
    pqxx::connection db(database());
    const Submitted s = submitRun(db, {"slow", "", demo, sha256Hex(demo), 2, std::nullopt});
    ASSERT_EQ(s.kind, Submitted::Kind::Created);
    const std::string id = std::to_string(s.id);

    WorkProcess first(1);
    // With pid 4312 this is ":4312:1". The leading colon keeps it from matching the end of a
    // longer pid such as 14312.
    const std::string firstName = ":" + std::to_string(first.pid()) + ":1";
    ASSERT_TRUE(waitFor(
        [&] {
            const auto owner = value("SELECT lease_owner FROM runs WHERE id = " + id);
            return owner && owner->find(firstName) != std::string::npos;
        },
        30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the replay
    first.kill9();
    // SIGKILL leaves the worker no chance to hand the run back. This also shows that the kill came
    // before the verdict; otherwise the test would prove nothing.
    EXPECT_EQ(value("SELECT status FROM runs WHERE id = " + id), "verifying");

    WorkProcess second(1);
    ASSERT_TRUE(waitFor(
        [&] { return value("SELECT status FROM runs WHERE id = " + id) == "verified"; }, 180));
    const std::string by = value("SELECT verified_by FROM runs WHERE id = " + id).value_or("");
    EXPECT_NE(by.find(":" + std::to_string(second.pid()) + ":1"), std::string::npos) << by;
    // One attempt for each of the two workers.
    EXPECT_EQ(value("SELECT attempts FROM runs WHERE id = " + id), "2");
    EXPECT_EQ(value("SELECT score FROM runs WHERE id = " + id), "0");
}

TEST(Faults, TheStoreStoppedDuringALoadLosesAndDoublesNothing) {
    emptyStore();
    RunningFront front;
    Workers workers(workerSetup(), 2);
    constexpr int kClients = 8, kRuns = 25;
    std::atomic<int> unavailable{0}, done{0};
    // Sized before the threads start and never resized. Each thread appends only to its own list,
    // and the lists are read after the joins, so no lock is needed.
    std::vector<std::vector<std::int64_t>> ids(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            httplib::Client http = front.client();
            const std::string name = "load" + std::to_string(c), token = newToken();
            for (int r = 0; r < kRuns; ++r) {
                // The argument differs for every run: client 3, run 7 gives 10307. That holds
                // while kRuns is at most 100; beyond it, client 0 would reach client 1's numbers.
                const std::string demo = idleDemo(10000 + c * 100 + r);
                // As a client's outbox does: a run is sent again until the board answers for good.
                for (int attempt = 0; attempt < 600; ++attempt) {
                    const Posted p = postRun(http, demo, name, token);
                    if (p.status == 200 || p.status == 202) {
                        ids[c].push_back(p.body["id"]);
                        break;
                    }
                    if (p.status == 503) ++unavailable;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                // Stretches each client's load to at least 25 times 20 ms, so the stop after 300
                // ms falls in its middle.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ++done;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Cluster::instance->cluster().stop();
    const auto stopped = std::chrono::steady_clock::now();
    httplib::Client probe = front.client();
    int status = 0;
    getJson(probe, "/health", &status);
    EXPECT_EQ(status, 503);
    std::this_thread::sleep_until(stopped + std::chrono::seconds(10));
    EXPECT_LT(done.load(), kClients);  // the load went on through the stop
    Cluster::instance->cluster().start();
    for (std::thread& t : clients) t.join();
    EXPECT_GT(unavailable.load(), 0);

    std::set<std::int64_t> all;
    for (const auto& list : ids) {
        EXPECT_EQ(list.size(), static_cast<std::size_t>(kRuns));
        all.insert(list.begin(), list.end());
    }
    // The set drops repeats, so 200 ids here mean that no two posts were given the same run.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kClients * kRuns));
    EXPECT_TRUE(waitFor(
        [] {
            return count("SELECT count(*) FROM runs WHERE status = 'verified'") == kClients * kRuns;
        },
        120));
    // Also catches a run that was stored though its answer got lost: sending it again must not
    // have added a second row.
    EXPECT_EQ(count("SELECT count(*) FROM runs"), kClients * kRuns);
    EXPECT_EQ(count("SELECT count(*) FROM players"), kClients);
}

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(Faults, IdleConnectionsNeitherStarveANewClientNorStayForEver) {
    emptyStore();
    FrontSetup setup = openFront();
    setup.idleSeconds = 2;
    RunningFront front(setup);
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(front.port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // One that sends half a request and stops.
    const int slow = connectTo(front.port());
    // No blank line ends the headers, so the server has to go on waiting for the rest.
    const std::string half = "POST /api/runs HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(send(slow, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto asked = std::chrono::steady_clock::now();
    httplib::Client c = front.client();
    int status = 0;
    getJson(c, "/health", &status);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(status, 200);
    // Less than the idle limit of 2 s, so an answer that had to wait for idle connections to
    // expire would fail.
    EXPECT_LT(took, 1.0);

    // The server closes them once they have been idle too long.
    // All of them were still open meanwhile.
    int open = 0;
    for (const int fd : idle) {
        char byte;
        // EAGAIN means open with nothing to read; a connection closed by the server would return
        // 0.
        if (recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++open;
    }
    EXPECT_EQ(open, 200);
    for (const int fd : {idle.front(), slow}) {
        // Longer than the 7 s allowed below, so a connection that is never closed ends in a failed
        // check and not in a hanging test.
        timeval wait{8, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        const auto from = std::chrono::steady_clock::now();
        ssize_t n;
        // Reads past anything the server sends before closing. Only an orderly close leaves n at
        // 0; a timeout or a reset gives -1.
        while ((n = recv(fd, &byte, 1, 0)) > 0) {
        }
        EXPECT_EQ(n, 0) << "not closed by the server";
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(),
                  7.0);
    }
    for (const int fd : idle) close(fd);
    close(slow);
}

// Every demo the fuzzer keeps, the shipped demos and damaged copies of them.
std::vector<std::string> corpus() {
    std::vector<std::string> out;
    const fs::path folders[] = {fs::path(KV_FUZZ_DIR) / "regressions" / "demo",
                                fs::path(KV_BENCH_DIR) / "demos", fs::path(KV_FUZZ_CORPUS)};
    std::vector<std::string> seeds;
    for (const fs::path& folder : folders) {
        // With an error code, a folder that can't be opened yields no files and throws nothing.
        std::error_code error;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder, error))
            if (e.is_regular_file() && e.path().filename() != "README.md")
                files.push_back(e.path());
        // Directory order is unspecified; sorting before the cut to 300 picks the same files each
        // time.
        std::sort(files.begin(), files.end());
        if (files.size() > 300) files.resize(300);
        for (const fs::path& f : files) seeds.push_back(readText(f));
    }
    // A fixed start, so the same seeds give the same damage and a failure can be repeated.
    std::uint32_t random = 12345;
    for (const std::string& seed : seeds) {
        out.push_back(seed);
        // Cut at a line, and a byte changed.
        for (std::size_t at = seed.find('\n'); at != std::string::npos;
             at = seed.find('\n', at + 1))
            if (out.size() % 3 == 0) out.push_back(seed.substr(0, at + 1));
        // An empty seed is skipped, since the position below is taken modulo its size.
        for (int i = 0; i < 4 && !seed.empty(); ++i) {
            std::string damaged = seed;
            // Unsigned arithmetic wraps at 32 bits. The first step gives 3554416254: in a seed of
            // 1000 bytes, position 13884438 % 1000 = 438 becomes byte 211.
            random = random * 1103515245 + 12345;
            damaged[(random >> 8) % damaged.size()] = static_cast<char>(random >> 24);
            out.push_back(damaged);
        }
    }
    return out;
}

TEST(Faults, EveryFuzzInputIsAnsweredAndNoWorkerCrashes) {
    emptyStore();
    RunningFront front;
    WorkerSetup setup = workerSetup();
    setup.verifier.limits.gameSeconds = 900;  // a damaged time can make a game hours long
    Workers workers(setup, 4);
    httplib::Client c = front.client();
    // One token for all posts, because the name "fuzz" belongs to the token that claimed it.
    const std::string token = newToken();
    std::vector<std::int64_t> taken;
    for (const std::string& demo : corpus()) {
        const Posted p = postRun(c, demo, "fuzz", token);
        ASSERT_TRUE(p.status == 200 || p.status == 202 || p.status == 422 || p.status == 413)
            << p.status << " " << p.body.dump() << " for\n"
            << demo.substr(0, 300);
        if (p.status == 422) {
            EXPECT_FALSE(p.body.value("error", "").empty());
        }
        if (p.status == 202) taken.push_back(p.body["id"]);
    }
    // With no run taken, the zero counts below would hold without showing anything.
    ASSERT_FALSE(taken.empty());
    ASSERT_TRUE(waitFor(
        [] {
            return count(
                       "SELECT count(*) FROM runs WHERE status IN ('queued', 'verifying') "
                       "AND rules = 2") == 0;
        },
        240));
    // Each taken run has its verdict: none broke its worker down.
    EXPECT_EQ(count("SELECT count(*) FROM runs WHERE status = 'failed'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM runs WHERE status = 'rejected' AND reason = ''"), 0);
    // A second attempt would mean that a worker took a run and did not finish it, as in the killed
    // worker's test.
    EXPECT_EQ(count("SELECT count(*) FROM runs WHERE attempts > 1"), 0);
    // And the workers still verify.
    const Posted after = postRun(c, idleDemo(77777), "fuzz", token);
    ASSERT_EQ(after.status, 202);
    EXPECT_EQ(awaitRun(c, after.body["id"])["status"], "verified");
}

}  // namespace
}  // namespace kv::board::testing
