#pragma once
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/front.h"
#include "board/private_cluster.h"
#include "board/store.h"
#include "board/worker.h"
#include "records/ticket_wait.h"

namespace kv::board::testing {

using nlohmann::json;
namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A demo of the first game from program start that reaches a game over at 0 points: the
// player starts and never moves. Every clock is another game, so another run.
inline std::string idleDemo(double clock, double titleUnits = 0) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(3) << "kelvotrane-demo 1\nclock " << clock
        << "\nrules 2\n"
        << titleUnits << " Space\n"
        << titleUnits + 1 << " Enter\n";
    return out.str();
}

// The idle game of idleDemo, kept as a demo of one game that starts from `random`.
inline std::string keptDemo(double clock, const std::string& random, const std::string& playLines) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(3) << "kelvotrane-demo 2\nclock " << clock
        << "\nstart 0\nframes 0\nrandom " << random << "\nrules 2\n"
        << playLines << "0 Space\n1 Enter\n";
    return out.str();
}

// One PostgreSQL cluster for the whole test program, in a folder of its own, made by the
// board's own code (initdb, then postgres on a socket in that folder).
class Cluster : public ::testing::Environment {
  public:
    void SetUp() override {
        char name[] = "/tmp/kvboard-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        // Run by root, the cluster runs as postgres, which must reach its folder.
        chmod(name, 0755);
        cluster_ = std::make_unique<PrivateCluster>(folder_, PrivateCluster::Options{false});
        cluster_->start();
        pqxx::connection db(cluster_->connection());
        upgradeSchema(db);
    }
    void TearDown() override {
        cluster_.reset();
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    static Cluster* instance;
    PrivateCluster& cluster() { return *cluster_; }
    std::string database() const { return cluster_->connection(); }

  private:
    fs::path folder_;
    std::unique_ptr<PrivateCluster> cluster_;
};

inline std::string database() {
    return Cluster::instance->database();
}

inline void emptyStore() {
    pqxx::connection db(database());
    pqxx::work t(db);
    // The workers stay: those of a running suite say they are alive only every few seconds.
    t.exec("TRUNCATE runs, players, tickets, days RESTART IDENTITY");
    t.commit();
}

inline FrontSetup openFront() {
    FrontSetup f;
    f.database = database();
    f.port = 0;
    f.requestsPerSecond = 0;
    f.submissionsPerMinute = 0;
    f.nameSubmissionsPerMinute = 0;
    return f;
}

// A front serving on a free port of 127.0.0.1 in a thread of its own.
class RunningFront {
  public:
    explicit RunningFront(FrontSetup setup = openFront()) : front_(std::move(setup)) {
        if (!front_.bind()) throw std::runtime_error("the front did not bind");
        thread_ = std::thread([this] { front_.serve(); });
    }
    ~RunningFront() {
        front_.stop();
        thread_.join();
    }
    int port() const { return front_.port(); }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

  private:
    Front front_;
    std::thread thread_;
};

inline WorkerSetup workerSetup(double lease = 10) {
    WorkerSetup w;
    w.database = database();
    w.name = "test";
    w.verifier.program = KV_BOARD_BINARY;
    w.verifier.dataDir = KV_DATA_DIR;
    w.leaseSeconds = lease;
    w.pollSeconds = 0.5;
    return w;
}

struct Posted {
    int status = 0;
    json body;
};

inline Posted postRun(httplib::Client& c, const std::string& demo, const std::string& name,
                      const std::string& token = {}, const std::string& claim = {}) {
    httplib::Headers headers{{"Board-Name", name}};
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!claim.empty()) headers.emplace("Board-Claim", claim);
    const httplib::Result r = c.Post("/api/runs", headers, demo, "text/plain");
    if (!r) return {};
    Posted p{r->status, json::parse(r->body, nullptr, false)};
    return p;
}

// POST /api/tickets`query` under `name`, with its token when one is given.
inline Posted postTicket(httplib::Client& c, const std::string& name, const std::string& query = {},
                         const std::string& token = {}) {
    httplib::Headers headers{{"Board-Name", name}};
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const httplib::Result r = c.Post(("/api/tickets" + query).c_str(), headers, "", "text/plain");
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
}

inline json getJson(httplib::Client& c, const std::string& path, int* status = nullptr) {
    const httplib::Result r = c.Get(path.c_str());
    if (status != nullptr) *status = r ? r->status : 0;
    if (!r) return json();
    return json::parse(r->body, nullptr, false);
}

// Waits up to `seconds` for the run to leave the queue; returns its last view.
inline json awaitRun(httplib::Client& c, std::int64_t id, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    json run;
    while (std::chrono::steady_clock::now() < deadline) {
        run = getJson(c, "/api/runs/" + std::to_string(id));
        if (run.is_object() && run.value("status", "") != "queued" &&
            run.value("status", "") != "verifying")
            return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return run;
}

inline std::int64_t count(const std::string& sql) {
    pqxx::connection db(database());
    pqxx::work t(db);
    return t.exec(sql)[0][0].as<std::int64_t>();
}

// The wait for a ticket a test means to get: the longest a player may set, so that a board on
// a loaded machine still answers in time. The default's bound is shown by boards that do not
// answer.
inline constexpr long kTicketExpectedMs = kTicketWaitMostMs;

// A suite of tests against one front and two workers, its store emptied before each test.
class BoardSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        front_ = new RunningFront();
        workers_ = new Workers(workerSetup(), 2);
    }
    static void TearDownTestSuite() {
        delete workers_;
        delete front_;
    }
    void SetUp() override { emptyStore(); }

    static inline RunningFront* front_ = nullptr;
    static inline Workers* workers_ = nullptr;
    httplib::Client c_ = front_->client();
};

}  // namespace kv::board::testing
