// Tickets and live runs, through the HTTP API with its workers.
#include <cstdio>

#include "board_fixture.h"

namespace kv::board::testing {
namespace {

class Live : public ::testing::Test {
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

    Posted ticket(const std::string& name, const std::string& token = {}) {
        httplib::Headers headers{{"Board-Name", name}};
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        const httplib::Result r = c_.Post("/api/tickets", headers, "", "text/plain");
        if (!r) return {};
        return {r->status, json::parse(r->body, nullptr, false)};
    }

    static RunningFront* front_;
    static Workers* workers_;
    httplib::Client c_ = front_->client();
};
RunningFront* Live::front_ = nullptr;
Workers* Live::workers_ = nullptr;

// The idle game of idleDemo, kept as a demo of one game that starts from `random`.
std::string keptDemo(double clock, const std::string& random, const std::string& playLines) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", clock);
    return std::string("kelvotrane-demo 2\nclock ") + text + "\nstart 0\nframes 0\nrandom " +
           random + "\nrules 2\n" + playLines + "0 Space\n1 Enter\n";
}

TEST_F(Live, ATicketIsFreshAndNeedsTheNamesToken) {
    const Posted first = ticket("ann");
    ASSERT_EQ(first.status, 201) << first.body.dump();
    const Posted second = ticket("ann");
    ASSERT_EQ(second.status, 201);
    EXPECT_NE(first.body["id"], second.body["id"]);
    const std::string random = first.body["random"];
    EXPECT_EQ(random.size(), 8u);
    EXPECT_NE(random, "00000000");
    EXPECT_NE(random, second.body["random"]);

    // Once the name is claimed, its tickets need its token.
    const Posted claimed = postRun(c_, idleDemo(100), "ann");
    ASSERT_EQ(claimed.status, 202);
    const std::string token = claimed.body["token"];
    EXPECT_EQ(ticket("ann").status, 409);
    EXPECT_EQ(ticket("ann", std::string(43, 'x')).status, 401);
    EXPECT_EQ(ticket("ann", token).status, 201);
    EXPECT_EQ(ticket("a name too long").status, 400);
}

// Each run is verified; only the one played live from a ticket of its own is live, and each
// other says why not.
TEST_F(Live, OnlyARunPlayedLiveFromItsTicketIsLive) {
    const Posted t1 = ticket("ann");
    const Posted t2 = ticket("ann");
    const Posted late = ticket("ann");
    const Posted bob = ticket("bob");
    ASSERT_EQ(t1.status, 201);
    const auto id = [](const Posted& t) { return std::to_string(t.body["id"].get<long long>()); };
    const auto random = [](const Posted& t) { return t.body["random"].get<std::string>(); };
    {
        pqxx::connection db(database());
        pqxx::work w(db);
        w.exec_params("UPDATE tickets SET issued = now() - interval '1 hour' WHERE id = $1",
                      late.body["id"].get<long long>());
        w.commit();
    }
    const std::string other = random(t2) == "00000001" ? "00000002" : "00000001";
    struct Case {
        const char* what;
        std::string demo;
        bool live;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"live", keptDemo(1, random(t1), "speed 100\nticket " + id(t1) + "\n"), true, ""},
        {"its ticket again", keptDemo(2, random(t1), "speed 100\nticket " + id(t1) + "\n"), false,
         "served run"},
        {"at speed 50", keptDemo(3, random(t2), "speed 50\nticket " + id(t2) + "\n"), false,
         "speed 50"},
        {"another start", keptDemo(4, other, "speed 100\nticket " + id(t2) + "\n"), false,
         "random state"},
        {"no speed said", keptDemo(5, random(t2), "ticket " + id(t2) + "\n"), false, "one speed"},
        {"late", keptDemo(6, random(late), "speed 100\nticket " + id(late) + "\n"), false,
         "after its ticket"},
        {"another name's", keptDemo(7, random(bob), "speed 100\nticket " + id(bob) + "\n"), false,
         "another name"},
        {"no such ticket", keptDemo(8, random(t2), "speed 100\nticket 999999\n"), false,
         "not this board's"},
        {"no ticket", idleDemo(9), false, "without a ticket"},
    };
    std::string token;
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        const Posted p = postRun(c_, c.demo, "ann", token);
        ASSERT_EQ(p.status, 202) << c.what << ": " << p.body.dump();
        if (token.empty()) token = p.body["token"];
        // One at a time, so that the ticket used twice is used first by the first.
        const json run = awaitRun(c_, p.body["id"]);
        EXPECT_EQ(run["status"], "verified") << c.what << ": " << run.dump();
        EXPECT_EQ(run["live"], c.live) << c.what;
        const std::string reason = run["liveReason"];
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        ids.push_back(p.body["id"]);
    }

    const json liveBoard = getJson(c_, "/api/board");
    ASSERT_EQ(liveBoard["runs"].size(), 1u) << liveBoard.dump();
    EXPECT_EQ(liveBoard["runs"][0]["id"], ids[0]);
    EXPECT_EQ(liveBoard["runs"][0]["live"], true);
    EXPECT_EQ(liveBoard["board"], "live");
    // The board of all verified runs lists the name's best once, marked.
    const json all = getJson(c_, "/api/board?all=1");
    ASSERT_EQ(all["runs"].size(), 1u) << all.dump();
    EXPECT_EQ(all["board"], "all");
    EXPECT_TRUE(all["runs"][0].contains("live"));
}

}  // namespace
}  // namespace kv::board::testing
