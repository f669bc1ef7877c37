// The game as the board's client: the games it keeps reach the board through the outbox, a
// board away is waited for, and the board's refusals are shown, each against a real front,
// workers and PostgreSQL.
#include <netinet/in.h>
#include <sys/socket.h>

#include "board/client_outbox.h"
#include "board/client_send.h"
#include "board_fixture.h"
#include "free_port.h"
#include "process_fixture.h"

namespace kv::board::testing {
namespace {

const fs::path kDemos = fs::path(KV_BENCH_DIR) / "demos";

FrontSetup frontOn(int port) {
    FrontSetup f = openFront();
    f.port = port;
    return f;
}

class Client : public ::testing::Test {
  protected:
    void SetUp() override {
        emptyStore();
        char name[] = "/tmp/kvclient-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The game, playing as a player whose files are in dir_/PLAYER.
    ProcessResult game(const std::string& player, std::vector<std::string> args) {
        fs::create_directories(dir_ / player / "run");
        Environment env({"XDG_DATA_HOME=" + (dir_ / player).string(),
                         "XDG_CONFIG_HOME=" + (dir_ / player / "config").string()});
        return runProcess(KV_GAME_BINARY, args, KV_DATA_DIR, (dir_ / player / "run").string(),
                          env.get());
    }
    // Both games of whole_run.txt, kept as if played, sent to the board at `url`.
    ProcessResult playBothGames(const std::string& player, const std::string& url) {
        return game(player, {"--headless", "--playdemo", (kDemos / "whole_run.txt").string(),
                             "--keep", "--board", url, "--name", player});
    }
    std::vector<OutboxEntry> outbox(const std::string& player) {
        return Outbox((dir_ / player / "kelvotrane" / "outbox").string()).entries();
    }
    static std::string url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

    fs::path dir_;
};

TEST_F(Client, AKeptGameReachesTheBoardVerifiedAndItsDemoReplaysToItsScore) {
    RunningFront front;
    Workers workers(workerSetup(), 2);
    httplib::Client c = front.client();
    const ProcessResult played = playBothGames("ann", url(front.port()));
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.err.find("sent the game of 4079 points to the board at " + url(front.port()) +
                              " as ann: run "),
              std::string::npos)
        << played.err;
    const std::vector<OutboxEntry> sent = outbox("ann");
    ASSERT_EQ(sent.size(), 2u);
    for (const OutboxEntry& e : sent) {
        EXPECT_EQ(e.state, OutboxEntry::State::Sent) << e.file << ": " << e.note;
        EXPECT_EQ(e.tries, 1);
        EXPECT_TRUE(fs::exists(dir_ / "ann" / "kelvotrane" / "demos" / e.kept)) << e.kept;
    }

    std::int64_t best = 0;
    for (const OutboxEntry& e : sent) {
        const json run = awaitRun(c, e.run);
        EXPECT_EQ(run["status"], "verified") << run.dump();
        EXPECT_EQ(run["score"], *e.claim);
        if (*e.claim == 4079) best = e.run;
    }
    const json board = getJson(c, "/api/board?all=1");
    ASSERT_EQ(board["runs"].size(), 1u) << board.dump();  // a name's best run once
    EXPECT_EQ(board["runs"][0]["name"], "ann");
    EXPECT_EQ(board["runs"][0]["score"], 4079);
    EXPECT_EQ(board["runs"][0]["id"], best);

    // The token is the player's alone: in a file only they can read, in no output.
    const fs::path tokens = dir_ / "ann" / "kelvotrane" / "board-tokens";
    struct stat st {};
    ASSERT_EQ(::stat(tokens.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::optional<PlayerToken> token = findToken(tokens.string(), url(front.port()), "ann");
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(token->confirmed);
    EXPECT_EQ(played.err.find(token->secret), std::string::npos);

    // --scores and --board show what the board made of them.
    const ProcessResult scores = game("ann", {"--scores", "--board", url(front.port())});
    EXPECT_EQ(scores.status, 0) << scores.err;
    EXPECT_NE(scores.out.find("run " + std::to_string(best) + " verified at 4079"),
              std::string::npos)
        << scores.out;
    const ProcessResult listed = game("ann", {"--board", url(front.port()), "--board"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("   1   4079      2  ann"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("holds nothing to send"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(token->secret), std::string::npos);

    // The demo the board gives replays natively, kept by another player, to the same score.
    const httplib::Result demo = c.Get("/api/runs/" + std::to_string(best) + "/demo");
    ASSERT_TRUE(demo);
    const fs::path downloaded = dir_ / "downloaded.txt";
    std::ofstream(downloaded, std::ios::binary) << demo->body;
    const ProcessResult replayed =
        game("bob", {"--headless", "--playdemo", downloaded.string(), "--keep"});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    const std::string table = readText(dir_ / "bob" / "kelvotrane" / "scores.txt");
    EXPECT_NE(table.find("\n4079 2 1478 "), std::string::npos) << table;
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 2);
}

TEST_F(Client, AGameKeptWhileTheBoardIsAwayIsSentOnceItIsUp) {
    const int port = freePort();
    const ProcessResult played = playBothGames("ann", url(port));
    ASSERT_EQ(played.status, 0) << played.err;
    // One line for the board away, not one a game.
    const std::string away = "the board at " + url(port) +
                             " did not take the game of 4079 "
                             "points: it cannot be reached (";
    EXPECT_NE(played.err.find(away), std::string::npos) << played.err;
    EXPECT_EQ(played.err.find("3545 points"), std::string::npos) << played.err;
    std::vector<OutboxEntry> waiting = outbox("ann");
    ASSERT_EQ(waiting.size(), 2u);
    for (const OutboxEntry& e : waiting) {
        EXPECT_EQ(e.state, OutboxEntry::State::Waiting);
        EXPECT_FALSE(e.demo.empty());
    }
    // The first game over was tried and failed; the second waits behind it, untried.
    for (const OutboxEntry& e : waiting) EXPECT_EQ(e.tries, *e.claim == 4079 ? 1 : 0) << e.file;

    RunningFront front(frontOn(port));
    Workers workers(workerSetup(), 2);
    // The next start sends what waits; each run reaches the board once.
    const ProcessResult later = game("ann", {"--board", url(port), "--name", "ann", "--board"});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_NE(later.err.find("sent the game of 4079 points"), std::string::npos) << later.err;
    EXPECT_NE(later.err.find("sent the game of 3545 points"), std::string::npos) << later.err;
    for (const OutboxEntry& e : outbox("ann")) EXPECT_EQ(e.state, OutboxEntry::State::Sent);
    const ProcessResult again = game("ann", {"--board", url(port), "--name", "ann", "--board"});
    EXPECT_EQ(again.err.find("sent"), std::string::npos) << again.err;
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 2);
    httplib::Client c = front.client();
    for (const OutboxEntry& e : outbox("ann")) EXPECT_EQ(awaitRun(c, e.run)["status"], "verified");
}

// The game's own sender waits for the board with its backoff, in the running program.
TEST_F(Client, TheSenderTriesAgainAfterItsWaitUntilTheBoardAnswers) {
    const int port = freePort();
    const BoardLink link{url(port), "cy", (dir_ / "cy").string()};
    std::vector<std::string> lines;
    std::mutex mutex;
    OutboxSender sender(
        link,
        [&](const std::string& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line);
        },
        RetryPolicy{1, 2});
    OutboxEntry e;
    e.claim = 0;
    e.kept = "2026-12-21-093012-0.txt";
    e.demo = idleDemo(43200);
    ASSERT_TRUE(sender.put(e));
    const auto waitFor = [&](int sends) {
        for (int i = 0; i < 200 && sender.sends() < sends; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sender.sends();
    };
    EXPECT_EQ(waitFor(1), 1);
    RunningFront front(frontOn(port));
    EXPECT_GE(waitFor(2), 2);
    sender.finish(std::chrono::seconds(1));
    const std::vector<OutboxEntry> entries = Outbox(link.outboxDir()).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, OutboxEntry::State::Sent) << entries[0].note;
    EXPECT_GE(entries[0].tries, 2);
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("cannot be reached"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("sent the game of 0 points"), std::string::npos) << lines.back();
}

TEST_F(Client, ANameTakenAndAWrongTokenAreRefusedForGoodAndShown) {
    RunningFront front;
    const std::string board = url(front.port());
    const fs::path first = dir_ / "first.txt", second = dir_ / "second.txt";
    std::ofstream(first) << idleDemo(43200);
    std::ofstream(second) << idleDemo(43201);
    const ProcessResult ann =
        game("ann", {"--submit", first.string(), "--board", board, "--name", "ann"});
    EXPECT_EQ(ann.status, 0) << ann.err;
    EXPECT_NE(ann.out.find("sent the demo sent-"), std::string::npos) << ann.out;

    // Another player's machine has no token of the name: the name is taken.
    const ProcessResult bob =
        game("bob", {"--submit", second.string(), "--board", board, "--name", "ann"});
    EXPECT_EQ(bob.status, 1);
    EXPECT_EQ(bob.out, "");
    EXPECT_NE(bob.err.find("refused the demo sent-"), std::string::npos) << bob.err;
    EXPECT_NE(bob.err.find(": the name ann is taken there by another player; choose another name "
                           "with --name"),
              std::string::npos)
        << bob.err;
    EXPECT_EQ(std::count(bob.err.begin(), bob.err.end(), '\n'), 1) << bob.err;
    // A refusal is kept with its reason and never sent again.
    const ProcessResult shown = game("bob", {"--board", board, "--board"});
    EXPECT_NE(shown.out.find("refused: the name ann is taken there by another player"),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.err.find("refused"), std::string::npos) << shown.err;
    ASSERT_EQ(outbox("bob").size(), 1u);
    EXPECT_EQ(outbox("bob")[0].tries, 1);

    // A token the board once took that is not the name's any more: the wrong token.
    const std::string tokens = (dir_ / "ann" / "kelvotrane" / "board-tokens").string();
    ASSERT_EQ(saveToken(tokens, board, "ann", {std::string(43, 'x'), true}), 0);
    const ProcessResult wrong =
        game("ann", {"--submit", second.string(), "--board", board, "--name", "ann"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(": it does not take this machine's token for ann"), std::string::npos)
        << wrong.err;
    EXPECT_EQ(wrong.err.find(std::string(43, 'x')), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);

    // A board that is not there is one line, and the exit status 1.
    const ProcessResult away = game("ann", {"--board", url(freePort()), "--board"});
    EXPECT_EQ(away.status, 1);
    EXPECT_NE(away.err.find("cannot reach the board at http://127.0.0.1:"), std::string::npos)
        << away.err;
}

}  // namespace
}  // namespace kv::board::testing
