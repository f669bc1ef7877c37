// Tickets and live runs, through the HTTP API with its workers.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include "app/run_session.h"
#include "board/client_ticket.h"
#include "board_fixture.h"
#include "host/headless_backend.h"
#include "machine/files.h"
#include "machine/program.h"
#include "records/demo_file.h"

namespace kv::board::testing {
namespace {

class Live : public BoardSuite {
  protected:
    Posted ticket(const std::string& name, const std::string& token = {}) {
        return postTicket(c_, name, "", token);
    }
};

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
    // Verified before the next test empties the store, whose run ids start again at 1.
    awaitRun(c_, claimed.body["id"]);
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
         "unknown here"},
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
        EXPECT_EQ(run["live"], c.live) << c.what << ": " << run.dump();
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

// Ends a run at its first game over, once the keeper has kept the game.
class EndAtGameOver final : public RunObserver {
  public:
    void gameEnded() override { throw TerminateSignal{}; }
};

// The idle game of idleDemo played for the board at `url` as "cat", as the game wires it: the
// demo it keeps.
std::string playForBoard(const std::string& url, const fs::path& dataDir,
                         long waitMs = kTicketExpectedMs) {
    setDataFolders({{"in the test's data folder", KV_DATA_DIR}});
    HeadlessBackend backend;
    SessionSetup setup;
    setup.backend = &backend;
    setup.script = parseDemo(idleDemo(50)).presses;
    setup.clockSeconds = 50;
    std::string kept;
    GameKeeper keeper(
        50, setup.start, [&](const KeptGame& g) { kept = g.demo; }, [] { return 100.0; });
    TicketAtTitle tickets(BoardLink{url, "cat", dataDir.string()}, keeper, waitMs);
    EndAtGameOver end;
    setup.observers = {&keeper, &tickets, &end};
    const RunOutcome outcome = runSession(setup);
    EXPECT_EQ(outcome.status, 0) << outcome.message;
    return kept;
}

// A game leaving its title takes a ticket and starts from its state; a board that is away, or
// takes a connection and never answers, leaves the game as it was: an open run.
TEST_F(Live, AGameLeavingItsTitleStartsFromItsTicket) {
    char name[] = "/tmp/kvlive-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    const std::string url = "http://127.0.0.1:" + std::to_string(front_->port());
    const Demo live = parseDemo(playForBoard(url, dir));
    ASSERT_TRUE(live.ticket.has_value());
    ASSERT_TRUE(live.start.has_value());
    EXPECT_EQ(live.speedPercent, 100);
    EXPECT_EQ(count("SELECT random FROM tickets WHERE id = " + std::to_string(*live.ticket)),
              live.start->randomState);
    const Posted posted = postRun(c_, playForBoard(url, dir), "cat");
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    const json run = awaitRun(c_, posted.body["id"]);
    EXPECT_EQ(run["status"], "verified") << run.dump();
    EXPECT_EQ(run["live"], true) << run.dump();

    // A socket that listens but never accepts: the connection is made, no answer comes.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t size = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    for (const std::string& away : {silentUrl, std::string("http://127.0.0.1:1")}) {
        const Demo open = parseDemo(playForBoard(away, dir, kTicketWaitMs));
        EXPECT_FALSE(open.ticket.has_value()) << away;
        EXPECT_FALSE(open.start.has_value()) << away << ": it starts from program start";
    }
    ::close(silent);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kv::board::testing
