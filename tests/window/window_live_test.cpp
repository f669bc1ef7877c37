// Live runs played in the real window for a running board (kelvotrane-board serve with its
// own PostgreSQL cluster), and the runs the board verifies but does not count as live, each
// with the reason the player is shown; and a game whose board is away or never answers.
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/client_outbox.h"
#include "free_port.h"
#include "records/demo_file.h"
#include "records/ticket_wait.h"
#include "window_fixture.h"

namespace kv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// kelvotrane-board serve, its private cluster in `home`, on a free port.
class Board {
  public:
    explicit Board(const std::string& home) : home_(home), port_(freePort()) {
        ::chmod(home.c_str(), 0755);
        Environment env({"XDG_DATA_HOME=" + home});
        server_.emplace(startProcess(KV_BOARD_BINARY,
                                     {"serve", "--listen", "127.0.0.1:" + std::to_string(port_),
                                      "--data", KV_DATA_DIR, "--workers", "2", "--request-rate",
                                      "0", "--submit-rate", "0", "--name-rate", "0"},
                                     home, home + "/board.out", log(), env.get()),
                        SIGTERM);
        const auto end = Clock::now() + 60s;
        while (readWhole(log()).find("serving on") == std::string::npos && Clock::now() < end &&
               server_->running())
            std::this_thread::sleep_for(50ms);
    }
    bool serving() const { return readWhole(log()).find("serving on") != std::string::npos; }
    std::string log() const { return home_ + "/board.err"; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    json get(const std::string& path) const {
        httplib::Client c = client();
        const httplib::Result r = c.Get(path.c_str());
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    // The run once it has left the queue.
    json verified(std::int64_t id) const {
        json run;
        for (const auto end = Clock::now() + 60s; Clock::now() < end;
             std::this_thread::sleep_for(50ms)) {
            run = get("/api/runs/" + std::to_string(id));
            const std::string status = run.is_object() ? run.value("status", "") : "";
            if (!status.empty() && status != "queued" && status != "verifying") break;
        }
        return run;
    }
    // A fresh ticket of a name not claimed yet: {"id", "random"}.
    json ticket(const std::string& name) const {
        httplib::Client c = client();
        const httplib::Result r =
            c.Post("/api/tickets", httplib::Headers{{"Board-Name", name}}, "", "text/plain");
        return r && r->status == 201 ? json::parse(r->body, nullptr, false) : json();
    }
    // The store itself, as the board's own cluster serves it on its socket.
    void sql(const std::string& statement, std::int64_t parameter) const {
        pqxx::connection db("host='" + home_ +
                            "/kelvotrane-board/socket' dbname=postgres user=kvboard");
        pqxx::work t(db);
        t.exec_params(statement, parameter);
        t.commit();
    }

  private:
    std::string home_;
    int port_;
    std::optional<Child> server_;
};

// A board that takes every connection and reads what comes, and never answers.
class SilentBoard {
  public:
    SilentBoard() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t size = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentBoard() {
        stop_ = true;
        thread_.join();
        for (const int fd : connections_) ::close(fd);
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The first line of each request, as far as it came.
    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const std::string& text : texts_) lines.push_back(text.substr(0, text.find('\r')));
        return lines;
    }

  private:
    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const int fd : connections_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd >= 0) {
                    const std::lock_guard lock(mutex_);
                    connections_.push_back(fd);
                    texts_.emplace_back();
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                const std::lock_guard lock(mutex_);
                if (got > 0) texts_[i - 1].append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> connections_;  // kept open, unanswered, to the end
    std::vector<std::string> texts_;
};

// A player's files: XDG_DATA_HOME and XDG_CONFIG_HOME in a folder of their own.
struct Player {
    std::string name, dir;
    std::vector<std::string> env() const {
        return {"XDG_DATA_HOME=" + dir + "/data", "XDG_CONFIG_HOME=" + dir + "/config"};
    }
    std::string kept() const { return dir + "/data/kelvotrane"; }
    std::vector<board::OutboxEntry> outbox() const {
        return board::Outbox(kept() + "/outbox").entries();
    }
};

// `ticketWaitMs`: the player's [board] ticket_wait_ms; 0: the default. A player whose games
// are to take a ticket waits the longest the settings allow, so that a board on a loaded
// machine still answers in time; the default's bound is shown by the boards that do not.
Player playerIn(const std::string& scratch, const std::string& name, int ticketWaitMs = 0) {
    const Player p{name, scratch + "/" + name};
    fs::create_directories(p.dir + "/data");
    fs::create_directories(p.dir + "/config/kelvotrane");
    if (ticketWaitMs > 0)
        std::ofstream(p.dir + "/config/kelvotrane/settings.toml")
            << "[board]\nticket_wait_ms = " << ticketWaitMs << "\n";
    return p;
}

// The game at `args` in a window of its own X server, played as the player who starts and
// never moves: Space until play begins, then nothing until its game over is kept, then F1.
class IdleWindowGame {
  public:
    IdleWindowGame(const Player& player, std::vector<std::string> args) : player_(player) {
        std::vector<std::string> overrides = player.env();
        overrides.insert(overrides.end(), {"DISPLAY=" + x_.display(), "SDL_AUDIODRIVER=dummy",
                                           "ASAN_OPTIONS=detect_leaks=0"});
        env_ = std::make_unique<Environment>(overrides);
        args.insert(args.end(), {"--record", file("record.txt"), "--trace", file("trace.jsonl"),
                                 "--name", player.name, "--no-aspect", "--scale", "1"});
        game_.emplace(startProcess(KV_GAME_BINARY, args, KV_DATA_DIR, file("game.out"),
                                   file("game.err"), env_->get()));
        // The window, focused, before the first press.
        if (tool({"search", "--sync", "--name", "KELVOTRANE"}, 20s)) {
            const std::string found = readWhole(file("xdotool.out"));
            focused_ = tool({"windowfocus", "--sync", found.substr(0, found.find('\n'))}, 5s);
        }
    }
    bool focused() const { return focused_; }
    std::string file(const std::string& name) const { return player_.dir + "/" + name; }

    // One look at the game; false once it has ended.
    bool step() {
        if (!game_->running()) return false;
        const auto now = Clock::now();
        if (now - lastPress_ < 1s) return true;
        if (!playing_) playing_ = playBegan();
        if (!playing_) {
            // The title reads no key in its first pass; then Space leaves it, and a key at
            // the prompt begins play.
            press("space");
        } else if (fs::exists(player_.kept() + "/scores.txt")) {
            press("F1");
        }
        return true;
    }
    std::optional<int> exitWithin(std::chrono::milliseconds limit) {
        return game_->exitWithin(limit);
    }

  private:
    // A trace line is written at the end of each frame of play.
    bool playBegan() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(player_.dir, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".trace.jsonl.", 0) == 0 && fs::file_size(entry.path(), error) > 0 &&
                !error)
                return true;
        }
        return false;
    }
    void press(const std::string& key) {
        tool({"key", key}, 5s);
        lastPress_ = Clock::now();
    }
    bool tool(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
        Child t(startProcess("xdotool", args, player_.dir, file("xdotool.out"), file("xdotool.err"),
                             env_->get()));
        return t.started() && t.exitWithin(limit) == 0;
    }

    Player player_;
    XServer x_;
    std::unique_ptr<Environment> env_;
    std::optional<Child> game_;
    bool focused_ = false;
    bool playing_ = false;
    Clock::time_point lastPress_{};
};

// Plays the games side by side to their ends; each must end with status 0.
void playToTheEnd(std::vector<IdleWindowGame*> games) {
    for (IdleWindowGame* g : games) ASSERT_TRUE(g->focused()) << readWhole(g->file("game.err"));
    const auto end = Clock::now() + 4min;
    for (bool any = true; any && Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        any = false;
        for (IdleWindowGame* g : games) any = g->step() || any;
    }
    for (IdleWindowGame* g : games)
        EXPECT_EQ(g->exitWithin(10s), 0) << readWhole(g->file("game.err"));
}

// The game a demo replays headless, without a board: its trace.
std::string replayedTrace(const std::string& demo, const std::string& scratch) {
    const std::string trace = scratch + "/replayed.jsonl";
    const ProcessResult r = runProcess(
        KV_GAME_BINARY, {"--headless", "--playdemo", demo, "--no-keep", "--trace", trace},
        KV_DATA_DIR, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    return readWhole(trace);
}

// Where two traces part: the number of the first frame line that differs, or 0.
std::size_t firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string p, q;
    for (std::size_t line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(x, p));
        if (more != static_cast<bool>(std::getline(y, q)) || (more && p != q)) return line;
        if (!more) return 0;
    }
}

// The one kept game of a player, its demo read.
Demo keptDemo(const Player& p) {
    const std::vector<board::OutboxEntry> out = p.outbox();
    if (out.size() != 1) return {};
    return parseDemo(readWhole(p.kept() + "/demos/" + out[0].kept));
}

// The kelvotrane of a player, to its end.
ProcessResult as(const Player& p, const std::vector<std::string>& args) {
    Environment env(p.env());
    return runProcess(KV_GAME_BINARY, args, KV_DATA_DIR, p.dir, env.get());
}

// The demo with each line starting with `key` put in place by `line`.
std::string withLine(const std::string& demo, const std::string& key, const std::string& line) {
    return std::regex_replace(demo, std::regex("(^|\n)" + key + " [^\n]*"), "$1" + line);
}

class WindowLiveTest : public WindowTest {};

// A run played live in the window lands on the live board. Against the same board each other
// is verified, but not live, and the player is told why: the live run's demo replayed by the
// program and kept, its presses sent again on a ticket of an hour before, its ticket used a
// second time, its presses from a state not its ticket's, and a run played in the window at
// speed 50.
TEST_F(WindowLiveTest, ARunPlayedInTheWindowIsLiveAndEachOtherIsVerifiedButNotLive) {
    // Run by root, the cluster runs as postgres, which must reach its folder.
    ::chmod(scratch_.c_str(), 0755);
    fs::create_directories(file("board"));
    Board board(file("board"));
    ASSERT_TRUE(board.serving()) << readWhole(board.log());
    const Player ann = playerIn(scratch_, "ann", kTicketWaitMostMs),
                 bob = playerIn(scratch_, "bob", kTicketWaitMostMs),
                 cat = playerIn(scratch_, "cat"), dan = playerIn(scratch_, "dan"),
                 eve = playerIn(scratch_, "eve");
    {
        IdleWindowGame live(ann, {"--board", board.url()});
        IdleWindowGame slow(bob, {"--board", board.url(), "--speed", "50"});
        playToTheEnd({&live, &slow});
    }
    const std::vector<board::OutboxEntry> annSent = ann.outbox();
    ASSERT_EQ(annSent.size(), 1u);
    ASSERT_EQ(annSent[0].state, board::OutboxEntry::State::Sent) << annSent[0].note;
    const Demo annDemo = keptDemo(ann);
    ASSERT_TRUE(annDemo.ticket && annDemo.start) << annSent[0].kept;
    EXPECT_EQ(annDemo.speedPercent, 100);
    const json liveRun = board.verified(annSent[0].run);
    EXPECT_EQ(liveRun["status"], "verified") << liveRun.dump();
    EXPECT_EQ(liveRun["live"], true) << liveRun.dump();
    // What the player recorded replays to the game they saw, from its ticket's state.
    EXPECT_EQ(firstDifference(replayedTrace(ann.dir + "/record.txt", ann.dir),
                              readWhole(ann.dir + "/trace.jsonl")),
              0u);

    const json liveBoard = board.get("/api/board");
    ASSERT_EQ(liveBoard["runs"].size(), 1u) << liveBoard.dump();
    EXPECT_EQ(liveBoard["runs"][0]["id"], annSent[0].run);
    EXPECT_EQ(liveBoard["runs"][0]["live"], true);
    // And the player sees it so, on the board and in their own table.
    const ProcessResult shown = as(ann, {"--board", board.url(), "--board"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(std::regex_search(shown.out, std::regex("  ann  .*  live\n"))) << shown.out;
    const ProcessResult annScores = as(ann, {"--scores", "--board", board.url()});
    EXPECT_NE(annScores.out.find("run " + std::to_string(annSent[0].run) + " verified at " +
                                 std::to_string(liveRun["score"].get<long long>()) + ", live "),
              std::string::npos)
        << annScores.out;

    // The other runs, each sent as a player would send it.
    const std::string annText = readWhole(ann.kept() + "/demos/" + annSent[0].kept);
    std::vector<std::pair<std::int64_t, std::string>> notLive;  // run, the reason's words
    ASSERT_EQ(bob.outbox().size(), 1u);
    EXPECT_EQ(keptDemo(bob).speedPercent, 50);
    notLive.emplace_back(bob.outbox()[0].run, "it was played at speed 50, not 100");

    std::ofstream(cat.dir + "/ann.txt") << annText;
    const ProcessResult replayed = as(cat, {"--headless", "--playdemo", cat.dir + "/ann.txt",
                                            "--keep", "--board", board.url(), "--name", "cat"});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    ASSERT_EQ(cat.outbox().size(), 1u) << replayed.err;
    EXPECT_FALSE(keptDemo(cat).ticket.has_value());
    notLive.emplace_back(cat.outbox()[0].run, "it was played without a ticket");

    const auto submit = [&](const Player& p, const std::string& demo) -> std::int64_t {
        std::ofstream(p.dir + "/sent.txt") << demo;
        const ProcessResult sent =
            as(p, {"--submit", p.dir + "/sent.txt", "--board", board.url(), "--name", p.name});
        EXPECT_EQ(sent.status, 0) << sent.err;
        std::smatch run;
        return std::regex_search(sent.out, run, std::regex(": run ([0-9]+)"))
                   ? std::stoll(run[1].str())
                   : 0;
    };
    const json late = board.ticket("dan");
    ASSERT_TRUE(late.contains("id")) << late.dump();
    board.sql("UPDATE tickets SET issued = now() - interval '1 hour' WHERE id = $1",
              late["id"].get<std::int64_t>());
    notLive.emplace_back(
        submit(dan,
               withLine(withLine(annText, "random", "random " + late["random"].get<std::string>()),
                        "ticket", "ticket " + std::to_string(late["id"].get<long long>()))),
        "after its ticket, longer than its game's");
    const json other = board.ticket("eve");
    ASSERT_TRUE(other.contains("id")) << other.dump();
    notLive.emplace_back(
        submit(eve, withLine(annText, "ticket",
                             "ticket " + std::to_string(other["id"].get<long long>()))),
        "its game does not start from its ticket's random state");
    // The live game on its ticket again, with shots that score: a better run of ann's own.
    std::string better = annText;
    for (int frame = 10; frame <= 600; frame += 10)
        better += "frame " + std::to_string(frame) + " Down\n";
    const std::int64_t twice = submit(ann, better);
    ASSERT_NE(twice, 0);

    for (const auto& [id, reason] : notLive) {
        const json run = board.verified(id);
        EXPECT_EQ(run["status"], "verified") << reason << ": " << run.dump();
        EXPECT_EQ(run["live"], false) << reason << ": " << run.dump();
        EXPECT_NE(run.value("liveReason", "").find(reason), std::string::npos) << run.dump();
    }
    const json again = board.verified(twice);
    EXPECT_EQ(again["live"], false) << again.dump();
    const std::string served =
        "its ticket served run " + std::to_string(annSent[0].run) + " already";
    EXPECT_EQ(again["liveReason"], served);
    EXPECT_GT(again["score"], liveRun["score"]) << again.dump();
    EXPECT_EQ(board.get("/api/board")["runs"].size(), 1u);

    // What the players are shown: the board's ten best of all verified runs, each name's best
    // (ann's now the better run on the used ticket), each open one with its reason; and in
    // bob's own table what the board made of the game he kept.
    const ProcessResult listed = as(ann, {"--board", board.url(), "--board"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (const auto& [name, mark] : std::vector<std::pair<std::string, std::string>>{
             {"ann", "open: " + served},
             {"bob", "open: it was played at speed 50, not 100"},
             {"cat", "open: it was played without a ticket"},
             {"dan", "open: it reached the board"},
             {"eve", "open: its game does not start from its ticket's random state"}})
        EXPECT_TRUE(std::regex_search(listed.out, std::regex("  " + name + "  .*  " + mark)))
            << name << " " << mark << "\n"
            << listed.out;
    const ProcessResult bobScores = as(bob, {"--scores", "--board", board.url()});
    EXPECT_NE(bobScores.out.find(", open: it was played at speed 50, not 100"), std::string::npos)
        << bobScores.out;
}

// A board that cannot be reached, and one that takes the connection and never answers: the
// game leaves its title and plays as it does without a board, its run an open one.
TEST_F(WindowLiveTest, ABoardAwayOrSilentLeavesTheGameAsWithoutOne) {
    SilentBoard silent;
    const Player away = playerIn(scratch_, "away"), mute = playerIn(scratch_, "mute");
    {
        IdleWindowGame refused(away, {"--board", "http://127.0.0.1:" + std::to_string(freePort())});
        IdleWindowGame unanswered(mute, {"--board", silent.url()});
        playToTheEnd({&refused, &unanswered});
    }
    // The game asked for its ticket as it left the title and played on while the question
    // stood: no answer ever came.
    const std::vector<std::string> asked = silent.requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "POST /api/tickets HTTP/1.1");
    for (const Player& p : {away, mute}) {
        SCOPED_TRACE(p.name);
        // Its kept game names no ticket and starts where a game without a board starts.
        const std::vector<board::OutboxEntry> waiting = p.outbox();
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(waiting[0].state, board::OutboxEntry::State::Waiting);
        const Demo demo = keptDemo(p);
        EXPECT_FALSE(demo.ticket.has_value()) << waiting[0].kept;
        EXPECT_FALSE(demo.start.has_value()) << waiting[0].kept;
        // Frame by frame, the game played is the one its presses play without a board.
        const std::string trace = readWhole(p.dir + "/trace.jsonl");
        EXPECT_FALSE(trace.empty());
        EXPECT_EQ(firstDifference(replayedTrace(p.dir + "/record.txt", p.dir), trace), 0u);
    }
}

}  // namespace
}  // namespace kv
