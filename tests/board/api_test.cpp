// The HTTP API with its workers: what a player's client meets.
#include "board/identity.h"
#include "board/replay.h"
#include "board_fixture.h"
#include "machine/files.h"

namespace kv::board::testing {
namespace {

const fs::path kDemos = fs::path(KV_BENCH_DIR) / "demos";

using Api = BoardSuite;

// Posts a demo, waits for a worker's verdict, then downloads the demo and replays it in this
// process. The expected figures come from the demo itself: it holds two games, of 4079 and 3545
// points, and the run is scored by the first.
TEST_F(Api, ARunIsVerifiedListedAndItsDemoReplaysToItsScore) {
    const std::string demo = readText(kDemos / "whole_run.txt");
    const Posted posted = postRun(c_, demo, "ann");
    // Stops here on failure, because the conversions of id and token below throw when the answer
    // has no such fields.
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    const std::int64_t id = posted.body["id"];
    const std::string token = posted.body["token"];
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(posted.body["status"], "queued");

    // A timeout shows up in the status check: awaitRun gives back its last view, still queued or
    // verifying, after 60 seconds.
    const json run = awaitRun(c_, id);
    EXPECT_EQ(run["status"], "verified") << run.dump();
    EXPECT_EQ(run["name"], "ann");
    EXPECT_EQ(run["score"], 4079);
    EXPECT_EQ(run["level"], 2);
    EXPECT_EQ(run["frames"], 1478);
    EXPECT_EQ(run["rules"], 2);
    EXPECT_TRUE(run["verified"].is_string());

    // The same demo again is the same run; the name's later runs need its token.
    const Posted again = postRun(c_, demo, "ann", token);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["id"], id);
    EXPECT_FALSE(again.body.contains("token"));

    // This demo carries no ticket, so the run is not live and the board without all=1 would leave
    // it out.
    const json board = getJson(c_, "/api/board?all=1&limit=5");
    ASSERT_EQ(board["runs"].size(), 1u) << board.dump();
    EXPECT_EQ(board["runs"][0]["rank"], 1);
    EXPECT_EQ(board["runs"][0]["id"], id);
    EXPECT_EQ(board["runs"][0]["score"], 4079);

    const httplib::Result downloaded =
        c_.Get(("/api/runs/" + std::to_string(id) + "/demo").c_str());
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->body, demo);
    // The workers got their data folder through workerSetup; the replay in this process needs it
    // set here.
    setDataFolders({{"in the test's data folder", KV_DATA_DIR}});
    const ReplayVerdict native = replayDemo(downloaded->body);
    EXPECT_TRUE(native.reached);
    EXPECT_EQ(native.score, 4079);

    int status = 0;
    const json health = getJson(c_, "/health", &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(health["store"], "ok");
    EXPECT_EQ(health["runs"]["verified"], 1);
    // At least two, not exactly two: emptyStore leaves the workers in the store, so those of an
    // earlier suite may still be listed.
    EXPECT_GE(health["workers"].size(), 2u);
}

// Each bad submission gets its status and reason; what it changes is listed.
TEST_F(Api, BadSubmissionsAreAnsweredWithTheirReasons) {
    const std::string whole = readText(kDemos / "whole_run.txt");
    // Gives ann a verified run and a token. The cases below build on both, and one posts this same
    // demo again under another name.
    const Posted first = postRun(c_, idleDemo(1000), "ann");
    ASSERT_EQ(first.status, 202);
    const std::string token = first.body["token"];
    ASSERT_EQ(awaitRun(c_, first.body["id"])["status"], "verified");
    // A demo without its rules line counts as one of rules version 1. The 8 characters erased are
    // "rules 2" and its newline.
    const std::string noRulesLine = [] {
        std::string d = idleDemo(2000);
        return d.erase(d.find("rules 2\n"), 8);
    }();

    // An empty runStatus means the post is refused and must leave nothing in the store; otherwise
    // the run is taken in and the error text is sought in its reason.
    struct Case {
        std::string what, demo, name, token, claim;
        int status;
        std::string error;  // in the answer, or (for a run taken in) the run's reason
        std::string runStatus = "";
    };
    // The idle demos differ in their clocks, so none is refused as a known run except the one at
    // clock 1000, which is ann's. The long name has 13 letters against a limit of 12, and the
    // large body is 2 << 20 = 2097152 bytes.
    const std::vector<Case> cases = {
        {"a claim the demo does not reach", whole, "ann", token, "5000", 202,
         "its replay reaches 4079, not 5000", "rejected"},
        {"a damaged demo", "kelvotrane-demo 1\nclock x\n", "ann", token, "", 422,
         "the demo does not read: line 2"},
        {"no demo at all", "GIF89a\x01\x02", "ann", token, "", 422, "the demo is not a demo"},
        {"text that is no demo", "hello\n", "ann", token, "", 422,
         "the demo does not read: line 1"},
        {"a demo without a game over",
         "kelvotrane-demo 1\nclock 7\nrules 2\n0 Space\nframe 60 F1\n", "ann", token, "", 202,
         "its replay ends before a game over", "rejected"},
        {"a demo of other rules", noRulesLine, "ann", token, "", 202,
         "waits for a worker of rules version 1; none is running", "queued"},
        {"a wrong token", idleDemo(3000), "ann", newToken(), "", 401, "that token is not"},
        {"a name taken", idleDemo(3001), "ann", "", "", 409, "the name ann is taken"},
        {"a malformed token", idleDemo(3002), "ann", "short", "", 400, "a token is"},
        {"a name too long", idleDemo(3003), "abcdefghijklm", "", "", 400, "longer than 12"},
        {"a name the game cannot show", idleDemo(3004), "a\xc3\xa9", "", "", 400, "cannot show"},
        {"a claim that is no score", idleDemo(3005), "ann", token, "12x", 400, "Board-Claim"},
        {"another name's demo", idleDemo(1000), "bob", "", "", 409, "under another name"},
        {"a 2 MB body", std::string(2 << 20, 'x'), "ann", token, "", 413, "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted afresh for each case, since the cases share one store and those taken in add
        // runs to it.
        const std::int64_t runs = count("SELECT count(*) FROM runs");
        const std::int64_t players = count("SELECT count(*) FROM players");
        const Posted p = postRun(c_, c.demo, c.name, c.token, c.claim);
        EXPECT_EQ(p.status, c.status) << p.body.dump();
        if (c.runStatus.empty()) {
            EXPECT_NE(p.body.value("error", "").find(c.error), std::string::npos) << p.body.dump();
            EXPECT_EQ(count("SELECT count(*) FROM runs"), runs);
            EXPECT_EQ(count("SELECT count(*) FROM players"), players);
            continue;
        }
        // No worker here takes rules version 1, so awaitRun would sit out its full 60 seconds on
        // the queued run; one look is enough.
        const json run = c.runStatus == "queued"
                             ? getJson(c_, "/api/runs/" + std::to_string(p.body["id"].get<int>()))
                             : awaitRun(c_, p.body["id"]);
        EXPECT_EQ(run["status"], c.runStatus) << run.dump();
        EXPECT_NE(run.value("reason", "").find(c.error), std::string::npos) << run.dump();
    }
    // Only the first run is on the board.
    const json board = getJson(c_, "/api/board?all=1");
    ASSERT_EQ(board["runs"].size(), 1u);
    EXPECT_EQ(board["runs"][0]["id"], first.body["id"]);
    // Runs and paths that are not there.
    int status = 0;
    EXPECT_EQ(getJson(c_, "/api/runs/999999", &status)["error"], "no such run");
    EXPECT_EQ(status, 404);
    // An id with trailing letters must not be read as run 12.
    EXPECT_TRUE(getJson(c_, "/api/runs/12abc", &status).contains("error"));
    EXPECT_EQ(status, 404);
    EXPECT_TRUE(getJson(c_, "/api/board?limit=0", &status).contains("error"));
    EXPECT_EQ(status, 400);
    // The demo is good and the Board-Name header is missing, so the 400 is for the name.
    const httplib::Result noName = c_.Post("/api/runs", whole, "text/plain");
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->status, 400);
}

// A client that picks its token before posting still holds it if the answer is lost. With a token
// made by the board it would be left without one, and its name would then be refused as taken.
TEST_F(Api, AClientsOwnTokenClaimsANameSoARetryAfterALostAnswerStillCounts) {
    const std::string mine = newToken();
    const std::string demo = idleDemo(4000);
    const Posted first = postRun(c_, demo, "cat", mine);
    ASSERT_EQ(first.status, 202);
    EXPECT_EQ(first.body["token"], mine);
    const Posted retry = postRun(c_, demo, "cat", mine);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.body["id"], first.body["id"]);
    // Verified before the next test empties the store, whose run ids start again at 1.
    awaitRun(c_, first.body["id"]);
}

// A player's runs carry the mark the boards show: live, or why not; a run not verified is
// not live and has no reason of that kind.
TEST_F(Api, APlayersRunsSayWhetherEachWasPlayedLive) {
    const httplib::Result t = c_.Post("/api/tickets", {{"Board-Name", "dan"}}, "", "text/plain");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->status, 201) << t->body;
    const json ticket = json::parse(t->body);
    // A live run must start from the ticket's random state and name the ticket's id, so both go
    // into the demo.
    const std::string live = "kelvotrane-demo 2\nclock 1.000\nstart 0\nframes 0\nrandom " +
                             ticket["random"].get<std::string>() + "\nrules 2\nspeed 100\nticket " +
                             std::to_string(ticket["id"].get<long long>()) + "\n0 Space\n1 Enter\n";
    // Asking for a ticket did not claim the name: this post has no token and is given one.
    const Posted first = postRun(c_, live, "dan");
    ASSERT_EQ(first.status, 202) << first.body.dump();
    const std::string token = first.body["token"];
    const Posted open = postRun(c_, idleDemo(2), "dan", token);
    const Posted broken =
        postRun(c_, "kelvotrane-demo 1\nclock 3\nrules 2\n0 Space\nframe 60 F1\n", "dan", token);
    ASSERT_EQ(open.status, 202);
    ASSERT_EQ(broken.status, 202) << broken.body.dump();
    for (const Posted* p : {&first, &open, &broken}) awaitRun(c_, p->body["id"]);

    // The list is newest first, so runs[2] is the first post and runs[0] the broken one.
    const json runs = getJson(c_, "/api/runs?name=dan")["runs"];
    ASSERT_EQ(runs.size(), 3u) << runs.dump();
    EXPECT_EQ(runs[2]["status"], "verified");
    EXPECT_EQ(runs[2]["live"], true);
    EXPECT_EQ(runs[2]["liveReason"], "");
    EXPECT_EQ(runs[1]["status"], "verified");
    EXPECT_EQ(runs[1]["live"], false);
    EXPECT_EQ(runs[1]["liveReason"], "it was played without a ticket");
    EXPECT_EQ(runs[0]["status"], "rejected") << runs[0].dump();
    EXPECT_EQ(runs[0]["live"], false);
    EXPECT_EQ(runs[0]["liveReason"], "");
    // The same marks as the run's own view.
    for (const json& r : runs) {
        const json one = getJson(c_, "/api/runs/" + std::to_string(r["id"].get<long long>()));
        EXPECT_EQ(one["live"], r["live"]);
        EXPECT_EQ(one["liveReason"], r["liveReason"]);
    }
}

// Not a BoardSuite test: it needs a front with limits, so it empties the store itself and starts
// no workers.
TEST(Limits, AFloodFromOneAddressIsTurnedAwayWithRetryAfter) {
    emptyStore();
    FrontSetup setup = openFront();
    setup.requestsPerSecond = 5;
    setup.requestBurst = 10;
    // Six a minute is one more every 10 seconds. The six posts below take far less, so the burst
    // of 3 passes and the other 3 get 429.
    setup.submissionsPerMinute = 6;
    setup.submissionBurst = 3;
    RunningFront front(setup);
    httplib::Client c = front.client();
    int posted = 0, refused = 0;
    for (int i = 0; i < 6; ++i) {
        const httplib::Result r =
            c.Post("/api/runs", {{"Board-Name", "flood"}}, idleDemo(5000 + i), "text/plain");
        ASSERT_TRUE(r);
        if (r->status == 429) {
            ++refused;
            EXPECT_GE(std::stoi(r->get_header_value("Retry-After")), 1);
            EXPECT_NE(r->body.find("too many runs from this address"), std::string::npos);
        } else {
            // Counts answers other than 429, refusals included: a post turned down for its missing
            // token still uses up the burst.
            ++posted;
        }
    }
    EXPECT_EQ(posted, 3);  // the first took the name; the others lacked its token
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
    int limited = 0;
    for (int i = 0; i < 20; ++i) {
        const httplib::Result r = c.Get("/api/board");
        ASSERT_TRUE(r);
        if (r->status == 429) ++limited;
    }
    // A burst of 10 leaves about 10 of 20 quick requests limited. Asking for 5 allows for a slow
    // loop: one second refills 5, so 15 pass.
    EXPECT_GE(limited, 5);
}

}  // namespace
}  // namespace kv::board::testing
