// The day's run: one state a day, a name's first ticket its attempt, the board of each day.
#include <future>
#include <map>
#include <set>

#include "app/command_line.h"
#include "app/run_session.h"
#include "board/client_commands.h"
#include "board/client_ticket.h"
#include "board_fixture.h"
#include "host/headless_backend.h"
#include "machine/files.h"
#include "machine/program.h"
#include "records/demo_file.h"

namespace kv::board::testing {
namespace {

class Day : public BoardSuite {
  protected:
    Posted ticket(const std::string& name, const std::string& query = "?day=today",
                  const std::string& token = {}) {
        return postTicket(c_, name, query, token);
    }
};

std::string idOf(const Posted& t) {
    return std::to_string(t.body["id"].get<long long>());
}

TEST_F(Day, EveryTicketOfTheDayHasItsStateAndANamesFirstIsItsAttempt) {
    // The day's first tickets asked at once, through two fronts: one state, one attempt.
    RunningFront other;
    std::vector<std::future<Posted>> asked;
    for (int i = 0; i < 16; ++i)
        asked.push_back(std::async(std::launch::async, [&, i] {
            httplib::Client c = (i % 2 ? other : *front_).client();
            return postTicket(c, "cat", "?day=today");
        }));
    std::set<std::string> states;
    int attempts = 0;
    for (std::future<Posted>& f : asked) {
        const Posted p = f.get();
        ASSERT_EQ(p.status, 201) << p.body.dump();
        states.insert(p.body["random"].get<std::string>());
        attempts += p.body["attempt"].get<bool>();
    }
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(count("SELECT count(*) FROM days"), 1);
    const std::string state = *states.begin();
    EXPECT_NE(state, "00000000");

    const Posted ann = ticket("ann");
    ASSERT_EQ(ann.status, 201) << ann.body.dump();
    const std::string today = getJson(c_, "/api/days")["today"];
    EXPECT_EQ(ann.body["day"], today);
    EXPECT_EQ(ann.body["attempt"], true);
    EXPECT_EQ(ann.body["random"], state);
    const Posted again = ticket("ann");
    EXPECT_EQ(again.body["attempt"], false);
    EXPECT_EQ(again.body["random"], state);
    EXPECT_EQ(again.body["day"], today);
    // A ticket of no day is fresh, as before.
    const Posted open = ticket("ann", "");
    ASSERT_EQ(open.status, 201);
    EXPECT_EQ(open.body["day"], nullptr);
    EXPECT_EQ(open.body["attempt"], false);
    EXPECT_NE(open.body["random"], state);

    for (const char* query : {"?day=2027-01-01", "?day=", "?day=tomorrow"}) {
        const Posted wrong = ticket("ann", query);
        EXPECT_EQ(wrong.status, 400) << query;
        EXPECT_EQ(wrong.body["error"], "day must be today") << query;
    }
    const json listed = getJson(c_, "/api/days");
    ASSERT_EQ(listed["days"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["days"][0], (json{{"day", today}, {"runs", 0}, {"best", nullptr}}));
}

// Only the first live run of a name's attempt counts for the day; the others are verified and
// on the other boards, each saying why not the day's. The day stays readable once past.
TEST_F(Day, TheDaysBoardListsEachNamesAttemptPlayedLive) {
    const Posted annFirst = ticket("ann");
    const Posted annSecond = ticket("ann");
    const Posted bobFirst = ticket("bob");
    const Posted open = ticket("dan", "");
    ASSERT_EQ(annFirst.status, 201);
    const std::string state = annFirst.body["random"];
    const std::string today = annFirst.body["day"];
    struct Case {
        const char* what;
        std::string name, demo;
        bool live, ofTheDay;
        const char* dayReason;  // nullptr: the run has no day
    };
    const std::vector<Case> cases = {
        {"the attempt", "ann", keptDemo(1, state, "speed 100\nticket " + idOf(annFirst) + "\n"),
         true, true, ""},
        {"a second ticket", "ann",
         keptDemo(2, state, "speed 100\nticket " + idOf(annSecond) + "\n"), true, false,
         "not ann's first ticket of "},
        {"at speed 50", "bob", keptDemo(3, state, "speed 50\nticket " + idOf(bobFirst) + "\n"),
         false, false, "not played live"},
        {"no day", "dan",
         keptDemo(4, open.body["random"], "speed 100\nticket " + idOf(open) + "\n"), true, false,
         nullptr},
    };
    std::map<std::string, std::string> tokens;
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        const Posted p = postRun(c_, c.demo, c.name, tokens[c.name]);
        ASSERT_EQ(p.status, 202) << c.what << ": " << p.body.dump();
        if (p.body.contains("token")) tokens[c.name] = p.body["token"];
        const json run = awaitRun(c_, p.body["id"]);
        EXPECT_EQ(run["status"], "verified") << c.what << ": " << run.dump();
        EXPECT_EQ(run["live"], c.live) << c.what << ": " << run.dump();
        EXPECT_EQ(run["ofTheDay"], c.ofTheDay) << c.what << ": " << run.dump();
        if (c.dayReason == nullptr) {
            EXPECT_EQ(run["day"], nullptr) << c.what;
            EXPECT_FALSE(run.contains("dayReason")) << c.what;
        } else {
            EXPECT_EQ(run["day"], today) << c.what;
            EXPECT_EQ(run.contains("dayReason"), !c.ofTheDay) << c.what;
            EXPECT_NE(run.value("dayReason", "").find(c.dayReason), std::string::npos)
                << c.what << ": " << run.dump();
        }
        ids.push_back(p.body["id"]);
    }
    const auto listed = [](const json& board) {
        std::vector<std::int64_t> out;
        for (const json& r : board["runs"]) out.push_back(r["id"]);
        return out;
    };
    const json dayBoard = getJson(c_, "/api/board?day=today");
    EXPECT_EQ(dayBoard["board"], "day");
    EXPECT_EQ(dayBoard["day"], today);
    EXPECT_EQ(listed(dayBoard), std::vector<std::int64_t>{ids[0]}) << dayBoard.dump();
    EXPECT_EQ(dayBoard["runs"][0]["ofTheDay"], true);
    EXPECT_EQ(listed(getJson(c_, "/api/board?day=" + today)), listed(dayBoard));
    // Each name's best once, a tie to the earlier run.
    const json live = getJson(c_, "/api/board");
    EXPECT_EQ(listed(live), (std::vector<std::int64_t>{ids[0], ids[3]})) << live.dump();
    EXPECT_EQ(live["runs"][1]["day"], nullptr);
    EXPECT_EQ(listed(getJson(c_, "/api/board?all=1")),
              (std::vector<std::int64_t>{ids[0], ids[2], ids[3]}));

    // kelvotrane --board --daily prints the day's board.
    {
        char folder[] = "/tmp/kvday-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::ostringstream out, err;
        const std::string url = "http://127.0.0.1:" + std::to_string(front_->port());
        EXPECT_EQ(showBoard(BoardLink{url, "ann", folder}, out, err, true), 0) << err.str();
        EXPECT_NE(out.str().find("The ten best of the day " + today), std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find("ann"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("bob"), std::string::npos) << out.str();
        fs::remove_all(folder);
    }

    // A day later the day is past: still readable, and today is a new day of its own.
    {
        pqxx::connection db(database());
        pqxx::work w(db);
        for (const char* table : {"days", "tickets", "runs"})
            w.exec(std::string("UPDATE ") + table + " SET day = day - 1 WHERE day IS NOT NULL");
        w.commit();
    }
    const json days = getJson(c_, "/api/days");
    ASSERT_EQ(days["days"].size(), 1u) << days.dump();
    const std::string past = days["days"][0]["day"];
    EXPECT_LT(past, today);
    EXPECT_EQ(days["days"][0]["runs"], 1);
    EXPECT_EQ(days["days"][0]["best"], 0);
    EXPECT_EQ(listed(getJson(c_, "/api/board?day=" + past)), std::vector<std::int64_t>{ids[0]});
    const json empty = getJson(c_, "/api/board?day=today");
    EXPECT_EQ(empty["day"], today);
    EXPECT_TRUE(empty["runs"].empty());
    const Posted anew = ticket("ann", "?day=today", tokens["ann"]);
    ASSERT_EQ(anew.status, 201) << anew.body.dump();
    EXPECT_EQ(anew.body["attempt"], true);
    EXPECT_EQ(getJson(c_, "/api/days")["days"][0]["day"], today);

    for (const char* day : {"2027-02-29", "2027-13-01", "2027-1-01", "27-01-01", "yesterday", "",
                            "2027-01-01x", "0000-01-01", "2027-00-10", "2027-01-32"}) {
        int status = 0;
        const json body = getJson(c_, std::string("/api/board?day=") + day, &status);
        EXPECT_EQ(status, 400) << day << ": " << body.dump();
    }
    int status = 0;
    const json leap = getJson(c_, "/api/board?day=2028-02-29", &status);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(leap["runs"].empty());
    getJson(c_, "/api/days?limit=0", &status);
    EXPECT_EQ(status, 400);
}

// Only unused tickets older than the keep go; the days stay.
TEST_F(Day, PruningDropsOnlyOldUnusedTickets) {
    const Posted old = ticket("ann");
    const Posted oldUsed = ticket("ann", "");
    const Posted fresh = ticket("ann", "");
    {
        pqxx::connection db(database());
        pqxx::work w(db);
        w.exec_params("UPDATE tickets SET issued = now() - interval '8 days' WHERE id IN ($1, $2)",
                      old.body["id"].get<long long>(), oldUsed.body["id"].get<long long>());
        w.exec_params("UPDATE tickets SET run = 77 WHERE id = $1",
                      oldUsed.body["id"].get<long long>());
        w.exec_params("UPDATE tickets SET issued = now() - interval '6 days' WHERE id = $1",
                      fresh.body["id"].get<long long>());
        w.commit();
    }
    pqxx::connection db(database());
    EXPECT_EQ(pruneTickets(db), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tickets WHERE id = " + idOf(old)), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tickets"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM days"), 1);
    EXPECT_EQ(pruneTickets(db), 0);

    // A run naming the ticket dropped says so.
    const Posted p = postRun(
        c_, keptDemo(1, old.body["random"], "speed 100\nticket " + idOf(old) + "\n"), "ann");
    ASSERT_EQ(p.status, 202) << p.body.dump();
    const json run = awaitRun(c_, p.body["id"]);
    EXPECT_EQ(run["live"], false);
    EXPECT_NE(run["liveReason"].get<std::string>().find("expired"), std::string::npos)
        << run.dump();
    EXPECT_EQ(run["day"], nullptr);
}

// Ends a run at its first game over, once the keeper has kept the game.
class EndAtGameOver final : public RunObserver {
  public:
    void gameEnded() override { throw TerminateSignal{}; }
};

struct Played {
    Demo kept;
    std::vector<json> trace;  // a line a frame
    std::vector<std::string> said;
};

// The idle game's start, then `presses`, played for the board at `url` as `name` with the
// day's run's wiring (or a plain ticket's, without `daily`), to its first game over.
Played play(const std::string& url, const fs::path& dataDir, const std::string& name,
            const std::string& presses, bool daily = true) {
    setDataFolders({{"in the test's data folder", KV_DATA_DIR}});
    HeadlessBackend backend;
    SessionSetup setup;
    setup.backend = &backend;
    setup.script = parseDemo(idleDemo(50) + presses).presses;
    setup.clockSeconds = 50;
    std::ostringstream trace;
    setup.trace = &trace;
    Played out;
    std::string kept;
    GameKeeper keeper(
        50, setup.start, [&](const KeptGame& g) { kept = g.demo; }, [] { return 100.0; });
    TicketAtTitle tickets(
        BoardLink{url, name, dataDir.string()}, keeper, kTicketExpectedMs,
        daily ? TicketAtTitle::Say([&](const std::string& line) { out.said.push_back(line); })
              : nullptr);
    EndAtGameOver end;
    setup.observers = {&keeper, &tickets, &end};
    const RunOutcome outcome = runSession(setup);
    EXPECT_EQ(outcome.status, 0) << outcome.message;
    out.kept = parseDemo(kept);
    std::istringstream lines(trace.str());
    for (std::string line; std::getline(lines, line);) out.trace.push_back(json::parse(line));
    return out;
}

// Two players of one day start from the same state: their traces agree on every frame until
// the first press that differs, and differ after it. The same presses from another state do
// not agree.
TEST_F(Day, TwoPlayersOfADayDifferOnlyByTheirPresses) {
    constexpr std::int64_t kDayState = 0x5eed0001;
    char folder[] = "/tmp/kvday-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path dir = folder;
    const std::string url = "http://127.0.0.1:" + std::to_string(front_->port());
    // Delay units of 4 us: both glide right at 2 s; at 4 s one glides left, the other right.
    constexpr double kDiffersAt = 1000000;
    // The day's state, made here as its first ticket would make it: one from which no bomb
    // takes the ship before 4 s, when their presses differ (from some, one does, and then
    // both games go on alike).
    {
        pqxx::connection db(database());
        pqxx::work w(db);
        w.exec_params(
            "INSERT INTO days (day, random) VALUES ((now() AT TIME ZONE 'UTC')::date, $1)",
            kDayState);
        w.commit();
    }
    const Played cat = play(url, dir, "cat", "500000 Right\n1000000 Left\n");
    const Played dog = play(url, dir, "dog", "500000 Right\n1000000 Right\n");
    const std::string day = getJson(c_, "/api/days")["today"];
    const std::int64_t state = count("SELECT random FROM days");
    for (const Played* p : {&cat, &dog}) {
        EXPECT_TRUE(p->said.empty()) << p->said.front();
        ASSERT_TRUE(p->kept.ticket && p->kept.start);
        EXPECT_EQ(p->kept.start->randomState, state);
        EXPECT_EQ(
            count("SELECT attempt::int FROM tickets WHERE id = " + std::to_string(*p->kept.ticket)),
            1);
    }
    std::size_t same = 0;
    while (same < cat.trace.size() && same < dog.trace.size() && cat.trace[same] == dog.trace[same])
        ++same;
    ASSERT_LT(same, std::min(cat.trace.size(), dog.trace.size())) << "the games never differ";
    EXPECT_GE(cat.trace[same]["units"].get<double>(), kDiffersAt) << cat.trace[same].dump();
    // ... and at the frame of that press, not later.
    ASSERT_GT(same, 0u);
    EXPECT_LT(cat.trace[same - 1]["units"].get<double>(), kDiffersAt);
    // Their shared presses played from a state of its own: the game goes otherwise.
    const Played open = play(url, dir, "eve", "500000 Right\n1000000 Left\n", false);
    ASSERT_TRUE(open.kept.ticket && open.kept.start);
    EXPECT_NE(open.kept.start->randomState, state);
    EXPECT_NE(open.trace, cat.trace);

    // The name's next game of the day is not its attempt, and says so.
    const Played again = play(url, dir, "cat", "");
    ASSERT_EQ(again.said.size(), 1u);
    EXPECT_NE(again.said[0].find("counts on the live board, not the day's"), std::string::npos)
        << again.said[0];
    EXPECT_NE(again.said[0].find(day), std::string::npos) << again.said[0];
    EXPECT_EQ(again.kept.start->randomState, state);
    fs::remove_all(dir);
}

// --daily without a board stops at once with one line; a board that is away leaves the game an
// open run, said in one line.
TEST_F(Day, TheDailyGameWithoutItsBoard) {
    Options options;
    options.daily = true;
    options.headless = true;
    options.frames = 10;
    std::ostringstream out, err;
    EXPECT_EQ(runCommandLine(options, nullptr, out, err), 2);
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("--board URL"), std::string::npos) << said;

    char folder[] = "/tmp/kvday-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const Played away = play("http://127.0.0.1:1", folder, "cat", "");
    EXPECT_FALSE(away.kept.ticket.has_value());
    EXPECT_FALSE(away.kept.start.has_value()) << "it starts from program start";
    ASSERT_EQ(away.said.size(), 1u);
    EXPECT_NE(away.said[0].find("open run"), std::string::npos) << away.said[0];
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kv::board::testing
