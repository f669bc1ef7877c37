/*
 * Serves the board's HTTP API and its static site with cpp-httplib, on top of a PostgreSQL store.
 * A request first meets the per-address limit in the pre-routing handler; its route then checks
 * the input, and withStore lends it a pooled connection and turns exceptions into a 503 or a 500.
 * Handlers run on the library's pool threads and share the connection pool, the rate limits and
 * the settings in Impl. bind() has to succeed before serve(), which blocks until stop() is called.
 */
#include "board/front.h"

#include <httplib.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <vector>

#include "board/identity.h"
#include "board/player_runs.h"
#include "board/rate_limit.h"
#include "board/replay.h"
#include "board/static_site.h"
#include "board/store.h"
#include "records/board_address.h"

namespace kv::board {

namespace {

using nlohmann::json;

// The store could not be reached, or all its connections stayed busy.
struct StoreAway : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A few connections to the store, opened when first needed and dropped when found broken.
class StorePool {
  public:
    StorePool(std::string database, int size) : database_(std::move(database)), size_(size) {}

    // Lends one connection and gives it back when destroyed, also when an exception unwinds the
    // handler. It refers to its pool and so must not outlive it.
    class Held {
      public:
        Held(StorePool& pool, std::unique_ptr<pqxx::connection> c)
            : pool_(pool), c_(std::move(c)) {}
        ~Held() { pool_.putBack(std::move(c_)); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        pqxx::connection& operator*() { return *c_; }
        // Leaves an empty pointer, which putBack counts as a closed connection: the slot becomes
        // free and a later take() opens a new one. The connection must not be used after this.
        void drop() { c_.reset(); }

      private:
        StorePool& pool_;
        std::unique_ptr<pqxx::connection> c_;
    };

    // Prefers an idle connection, opens one while fewer than size_ exist, and otherwise waits up
    // to two seconds. With a size of 4 and four lent out, a fifth caller gets the first one
    // returned, or StoreAway.
    std::unique_ptr<Held> take() {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_for(lock, std::chrono::seconds(2),
                             [this] { return !idle_.empty() || open_ < size_; }))
            throw StoreAway("every connection to the store is busy");
        if (!idle_.empty()) {
            std::unique_ptr<pqxx::connection> c = std::move(idle_.back());
            idle_.pop_back();
            return std::make_unique<Held>(*this, std::move(c));
        }
        // The slot is counted before the mutex is released, so that other threads cannot go over
        // size_ while this one connects. Connecting can be slow, so it happens outside the mutex.
        ++open_;
        lock.unlock();
        try {
            return std::make_unique<Held>(*this, std::make_unique<pqxx::connection>(database_));
        } catch (...) {
            // The slot is given back, and one waiter is woken to try it; without that, open_ would
            // stay too high and the pool would shrink with each failed connection.
            lock.lock();
            --open_;
            freed_.notify_one();
            throw;
        }
    }

  private:
    void putBack(std::unique_ptr<pqxx::connection> c) {
        {
            std::lock_guard lock(mutex_);
            // A dropped or closed connection is not kept; its slot is freed instead.
            if (c && c->is_open())
                idle_.push_back(std::move(c));
            else
                --open_;
        }
        // Either way a waiter can go on, with the idle connection or with the free slot.
        freed_.notify_one();
    }

    std::string database_;
    int size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    // Counts the connections that are idle, lent out or being opened; it stays between 0 and
    // size_.
    int open_ = 0;
};

// The library listens with a backlog of 5, so a crowd of connections arriving at once waits for
// the kernel's retries, seconds each; listening again on the bound socket widens it.
template <typename Base>
class WideBacklog final : public Base {
  public:
    using Base::Base;
    // The socket is a protected member of the library's server, hence the derived class. It has to
    // be bound already; the kernel may cap the number at its own limit.
    void widenBacklog() { ::listen(this->svr_sock_, 4096); }
};

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void fail(httplib::Response& res, int status, const std::string& error) {
    reply(res, status, json{{"error", error}});
}

// The header takes whole seconds, so the wait is rounded up, or a client would come back too
// early: 3.1 becomes 4, and 0.2 or 0 becomes 1.
void tooMany(httplib::Response& res, double seconds, const std::string& what) {
    res.set_header("Retry-After",
                   std::to_string(std::max<long>(1, std::lround(std::ceil(seconds)))));
    fail(res, 429, what);
}

constexpr const char* kLimitProblem = "limit must be a whole number from 1 to 100";

// A request's `limit`: `otherwise` when it gives none, 0 when it is not one of 1 to 100.
int limitOf(const httplib::Request& req, int otherwise) {
    if (!req.has_param("limit")) return otherwise;
    const std::string text = req.get_param_value("limit");
    int limit = 0;
    // The whole text must be the number: "10x", "+5" and an empty value give 0, as does a number
    // too large for an int. "-5" parses but fails the range test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    const bool whole = error == std::errc{} && end == text.data() + text.size();
    return whole && limit >= 1 && limit <= 100 ? limit : 0;
}

json optionalJson(const std::optional<std::int64_t>& v) {
    return v ? json(*v) : json(nullptr);
}

json dayJson(const std::optional<std::string>& day) {
    return day ? json(*day) : json(nullptr);
}

json entryJson(const BoardEntry& e) {
    return json{{"rank", e.rank},        {"id", e.id},
                {"name", e.name},        {"score", e.score},
                {"level", e.level},      {"date", e.date},
                {"live", e.live},        {"liveReason", e.liveReason},
                {"day", dayJson(e.day)}, {"ofTheDay", e.ofTheDay}};
}

// The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
bool tokenLooksRight(const std::string& token) {
    if (token.size() < 32 || token.size() > 128) return false;
    for (const char c : token)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

}  // namespace

// The members are built in the order they are declared, and the pool, the limits and the site read
// `setup`, so it has to stay first. The server comes after what its handlers use and is therefore
// destroyed before them.
struct Front::Impl {
    // The per-minute settings are divided by 60, so that all three limits count per second.
    explicit Impl(FrontSetup s)
        : setup(std::move(s)),
          store(setup.database, setup.storeConnections),
          requests(setup.requestsPerSecond, setup.requestBurst),
          submissions(setup.submissionsPerMinute / 60, setup.submissionBurst),
          names(setup.nameSubmissionsPerMinute / 60, setup.nameBurst),
          site(setup.gameSite) {
        // An empty std::function throws when called; with this one in its place the other code can
        // log without a check.
        if (!setup.log) setup.log = [](const std::string&) {};
        // A certificate decides between HTTPS and plain HTTP. One that does not load shows up in
        // bind(), through is_valid().
        if (!setup.tlsCert.empty())
            server = std::make_unique<WideBacklog<httplib::SSLServer>>(setup.tlsCert.c_str(),
                                                                       setup.tlsKey.c_str());
        else
            server = std::make_unique<WideBacklog<httplib::Server>>();
        routes();
    }

    // Runs `body` with a connection to the store; a store that is away is a 503.
    template <typename Body>
    void withStore(httplib::Response& res, Body body) {
        // Declared outside the try so that the code after a failure can still drop the connection.
        // It stays null when take() itself threw.
        std::unique_ptr<StorePool::Held> held;
        try {
            held = store.take();
            body(**held);
            return;
        } catch (const StoreAway&) {
        } catch (const std::exception& e) {
            // An error that does not mean the store is down is logged and answered with a 500. The
            // connection is dropped in this case too, since a failed handler may leave it in an
            // unknown state.
            if (!isStoreDown(e)) {
                if (held) held->drop();
                setup.log(std::string("a request failed: ") + e.what());
                fail(res, 500, "the board failed to answer; try again later");
                return;
            }
        }
        // Reached when no connection could be had or the store went down during the request; the
        // Retry-After tells clients when to come back.
        if (held) held->drop();
        res.set_header("Retry-After", "5");
        fail(res, 503, "the board's store is unavailable; try again shortly");
    }

    // The checks come before the store is touched: headers first, then the rate limits, then the
    // demo's bytes and rules. A request with a malformed header thus costs nothing from the two
    // submission limits.
    void submit(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_header("Board-Name"))
            return fail(res, 400, "no Board-Name header: say whose run it is");
        Submission s;
        s.name = req.get_header_value("Board-Name");
        if (const std::string problem = nameProblem(s.name); !problem.empty())
            return fail(res, 400, problem);
        if (req.has_header("Authorization")) {
            const std::string auth = req.get_header_value("Authorization");
            // rfind with position 0 tests just the start of the text, so this means "does not
            // begin with Bearer and a space". Those are the 7 characters cut off below.
            if (auth.rfind("Bearer ", 0) != 0)
                return fail(res, 400, "the Authorization header must be Bearer TOKEN");
            s.token = auth.substr(7);
            // A token of the wrong form is a 400 here, while a well-formed one that is not the
            // name's is a 401 from the store's answer.
            if (!tokenLooksRight(s.token))
                return fail(res, 400, "a token is 32 to 128 letters, digits, - and _");
        }
        if (req.has_header("Board-Claim")) {
            const std::string claim = req.get_header_value("Board-Claim");
            std::int64_t value = 0;
            const auto [end, error] =
                std::from_chars(claim.data(), claim.data() + claim.size(), value);
            // The header must be a number to its last character: "12a", "+5", an empty value and
            // one too large for 64 bits are refused.
            if (error != std::errc{} || end != claim.data() + claim.size() || value < 0)
                return fail(res, 400, "Board-Claim must be a score: a whole number from 0");
            s.claim = value;
        }
        // The address is tested before the name, so a run turned away for its address uses up
        // nothing of the name's allowance. take() gives the seconds to wait, or nothing when the
        // request may go on.
        if (const auto wait = submissions.take(req.remote_addr))
            return tooMany(res, *wait, "too many runs from this address; wait a little");
        if (const auto wait = names.take(s.name))
            return tooMany(res, *wait, "too many runs under this name; wait a little");
        // A demo is plain text; the store keeps it as such.
        for (const char c : req.body)
            if ((c < 32 || c > 126) && c != '\n' && c != '\r' && c != '\t')
                return fail(res, 422, "the demo is not a demo: it holds bytes that are not text");
        std::string reason;
        // Also fills in s.rules, which the store gets with the run; when it fails, `reason` is the
        // text for the client.
        if (!demoRules(req.body, s.rules, reason)) return fail(res, 422, reason);
        s.demo = req.body;
        // Taken over the body exactly as it came, so a demo with other line ends has another hash.
        s.sha256 = sha256Hex(req.body);
        // The lambda may refer to the local `s` because withStore runs it before returning.
        withStore(res, [&](pqxx::connection& db) {
            const Submitted out = submitRun(db, s);
            switch (out.kind) {
                // 202 marks a new run. The token goes into the answer when submitRun gives one;
                // sendEntry in client_send.cpp then keeps it in place of its own.
                case Submitted::Kind::Created: {
                    json body{{"id", out.id}, {"status", out.status}};
                    if (!out.token.empty()) body["token"] = out.token;
                    return reply(res, 202, body);
                }
                // A demo that was sent before gets its existing run's id with a 200, so sending
                // again does no harm and the client counts it as sent.
                case Submitted::Kind::Known:
                    return reply(res, 200, json{{"id", out.id}, {"status", out.status}});
                case Submitted::Kind::NameTaken:
                    return fail(res, 409,
                                "the name " + s.name + " is taken: its runs need its token");
                case Submitted::Kind::WrongToken:
                    // HTTP asks for this header on a 401, naming the scheme to use.
                    res.set_header("WWW-Authenticate", "Bearer");
                    return fail(res, 401, "that token is not the one of " + s.name);
                case Submitted::Kind::OtherName:
                    // Built with reply() rather than fail() because the id of the existing run
                    // goes along with the error.
                    return reply(
                        res, 409,
                        json{{"error", "this demo is on the board already, under another name"},
                             {"id", out.id}});
            }
        });
    }

    // POST /api/tickets, with Board-Name and, for a name already claimed, its token: a fresh
    // random state for a game to start from; with day=today the day's state, the same for all.
    void ticket(const httplib::Request& req, httplib::Response& res) {
        // Without the parameter the ticket is for an open run. Any value but "today" is refused,
        // so a ticket for another date cannot be asked for.
        const bool ofToday = req.has_param("day");
        if (ofToday && req.get_param_value("day") != "today")
            return fail(res, 400, "day must be today");
        if (!req.has_header("Board-Name"))
            return fail(res, 400, "no Board-Name header: say whose run it is");
        const std::string name = req.get_header_value("Board-Name");
        if (const std::string problem = nameProblem(name); !problem.empty())
            return fail(res, 400, problem);
        std::string token;
        if (req.has_header("Authorization")) {
            const std::string auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) != 0)
                return fail(res, 400, "the Authorization header must be Bearer TOKEN");
            token = auth.substr(7);
            if (!tokenLooksRight(token))
                return fail(res, 400, "a token is 32 to 128 letters, digits, - and _");
        }
        // The same limit as in submit(), so a name's tickets and runs draw on one allowance.
        if (const auto wait = names.take(name))
            return tooMany(res, *wait, "too many tickets under this name; wait a little");
        // A fresh state is drawn for each request, but the answer below uses out.random: for the
        // day's run that is the state shared by all players.
        const std::uint32_t random = freshRandomState();
        withStore(res, [&](pqxx::connection& db) {
            const Ticketed out = issueTicket(db, name, token, random, ofToday);
            switch (out.kind) {
                case Ticketed::Kind::Issued: {
                    // Eight digits with leading zeros and the ending zero byte take 9 of the 16
                    // characters: 48879 is sent as 0000beef.
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(out.random));
                    // takeTicket in client_send.cpp accepts no status but 201, and reads these
                    // field names.
                    return reply(res, 201,
                                 json{{"id", out.id},
                                      {"random", hex},
                                      {"day", dayJson(out.day)},
                                      {"attempt", out.attempt}});
                }
                case Ticketed::Kind::NameTaken:
                    return fail(res, 409,
                                "the name " + name + " is taken: its tickets need its token");
                case Ticketed::Kind::WrongToken:
                    res.set_header("WWW-Authenticate", "Bearer");
                    return fail(res, 401, "that token is not the one of " + name);
            }
        });
    }

    // GET /api/runs?name=NAME[&limit=N]: a player's latest runs, for the board page.
    void playerRunsRoute(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        if (const std::string problem = nameProblem(name); !problem.empty())
            return fail(res, 400, problem);
        const int limit = limitOf(req, 20);
        if (limit == 0) return fail(res, 400, kLimitProblem);
        withStore(res, [&](pqxx::connection& db) {
            // Starts as an array so that a player without runs gets [] and not null.
            json runs = json::array();
            for (const PlayerRun& r : playerRuns(db, name, limit))
                runs.push_back(json{{"id", r.id},
                                    {"status", r.status},
                                    {"score", optionalJson(r.score)},
                                    {"level", optionalJson(r.level)},
                                    {"frames", optionalJson(r.frames)},
                                    {"reason", r.reason},
                                    {"live", r.live},
                                    {"liveReason", r.liveReason},
                                    {"submitted", r.submitted}});
            reply(res, 200, json{{"name", name}, {"runs", runs}});
        });
    }

    // The routes let through 1 to 18 digits, and the largest such number fits in 64 bits, so
    // overflow does not arise from them. The match is copied to a string because from_chars needs
    // a pointer range.
    static std::optional<std::int64_t> idOf(const httplib::Request& req) {
        std::int64_t id = 0;
        const std::string text = req.matches[1];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return id;
    }

    void routes() {
        httplib::Server& s = *server;
        // The library owns the queue returned here. A connection occupies one of the pool's
        // threads for as long as it is kept alive, so this number bounds how many are served at
        // once.
        s.new_task_queue = [n = setup.connections] { return new httplib::ThreadPool(n); };
        s.set_payload_max_length(setup.bodyLimit);
        s.set_read_timeout(setup.idleSeconds, 0);
        s.set_write_timeout(setup.idleSeconds, 0);
        // An idle connection gives its thread back after this time, and a busy one after 100
        // requests, so that waiting connections get their turn.
        s.set_keep_alive_timeout(setup.idleSeconds);
        s.set_keep_alive_max_count(100);
        // Runs ahead of the routing, so pages of the site count as well as API calls. Handled ends
        // the request with the 429 already written; runs and tickets then meet further limits of
        // their own.
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (const auto wait = requests.take(req.remote_addr)) {
                tooMany(res, *wait, "too many requests from this address; wait a little");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Post("/api/runs",
               [this](const httplib::Request& req, httplib::Response& res) { submit(req, res); });
        s.Post("/api/tickets",
               [this](const httplib::Request& req, httplib::Response& res) { ticket(req, res); });
        // The pattern has to match the whole path, so /api/runs/12/demo goes to the next route. An
        // id with letters or more than 18 digits matches neither and ends as a 404.
        s.Get(R"(/api/runs/(\d{1,18}))",
              [this](const httplib::Request& req, httplib::Response& res) {
                  const auto id = idOf(req);
                  if (!id) return fail(res, 404, "no such run");
                  withStore(res, [&](pqxx::connection& db) {
                      const std::optional<RunView> run = findRun(db, *id);
                      if (!run) return fail(res, 404, "no such run");
                      json body{{"id", run->id},
                                {"name", run->name},
                                {"status", run->status},
                                {"score", optionalJson(run->score)},
                                {"level", optionalJson(run->level)},
                                {"frames", optionalJson(run->frames)},
                                {"reason", run->reason},
                                {"rules", run->rules},
                                {"live", run->live},
                                {"liveReason", run->liveReason},
                                {"day", dayJson(run->day)},
                                {"ofTheDay", run->ofTheDay},
                                {"submitted", run->submitted},
                                {"verified", run->verified ? json(*run->verified) : json(nullptr)}};
                      // Present just when the run was for a day but does not count for it.
                      if (run->day && !run->ofTheDay) body["dayReason"] = run->dayReason;
                      reply(res, 200, body);
                  });
              });
        s.Get(R"(/api/runs/(\d{1,18})/demo)",
              [this](const httplib::Request& req, httplib::Response& res) {
                  const auto id = idOf(req);
                  if (!id) return fail(res, 404, "no such run");
                  withStore(res, [&](pqxx::connection& db) {
                      const std::optional<std::string> demo = runDemo(db, *id);
                      if (!demo) return fail(res, 404, "no such run");
                      // Makes a browser save the demo under a name such as run-12.txt instead of
                      // showing it.
                      res.set_header("Content-Disposition", "attachment; filename=\"run-" +
                                                                std::to_string(*id) + ".txt\"");
                      res.set_content(*demo, "text/plain; charset=us-ascii");
                  });
              });
        s.Get("/api/runs", [this](const httplib::Request& req, httplib::Response& res) {
            playerRunsRoute(req, res);
        });
        site.install(s);
        s.Get("/api/board", [this](const httplib::Request& req, httplib::Response& res) {
            const int limit = limitOf(req, 10);
            if (limit == 0) return fail(res, 400, kLimitProblem);
            // One day's runs with day=YYYY-MM-DD or today.
            if (req.has_param("day")) {
                const std::string day = req.get_param_value("day");
                // Checked before a connection is taken, so a malformed date is a 400 and does not
                // reach the query.
                if (day != "today" && !isBoardDay(day))
                    return fail(res, 400, "day must be a date YYYY-MM-DD, or today");
                // "today" goes to dayRuns as no day at all, and the answer carries board.day, so
                // the client learns which date was meant.
                return withStore(res, [&](pqxx::connection& db) {
                    const DayBoard board = dayRuns(
                        db, day == "today" ? std::nullopt : std::optional<std::string>(day), limit);
                    json runs = json::array();
                    for (const BoardEntry& e : board.runs) runs.push_back(entryJson(e));
                    reply(res, 200, json{{"board", "day"}, {"day", board.day}, {"runs", runs}});
                });
            }
            // The live runs by default; every verified run with all=1.
            const bool all = req.get_param_value("all") == "1";
            withStore(res, [&](pqxx::connection& db) {
                json runs = json::array();
                // The last argument asks for live runs alone. Any value of `all` other than 1
                // counts as the default.
                for (const BoardEntry& e : bestRuns(db, limit, !all)) runs.push_back(entryJson(e));
                reply(res, 200, json{{"runs", runs}, {"board", all ? "all" : "live"}});
            });
        });
        s.Get("/api/days", [this](const httplib::Request& req, httplib::Response& res) {
            const int limit = limitOf(req, 30);
            if (limit == 0) return fail(res, 400, kLimitProblem);
            withStore(res, [&](pqxx::connection& db) {
                const DayList list = listDays(db, limit);
                json days = json::array();
                for (const DaySummary& d : list.days)
                    days.push_back(
                        json{{"day", d.day}, {"runs", d.runs}, {"best", optionalJson(d.best)}});
                reply(res, 200, json{{"today", list.today}, {"days", days}});
            });
        });
        // The answer is read from the store, so a 200 here also shows that the store can be
        // queried.
        s.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
            withStore(res, [&](pqxx::connection& db) {
                const QueueState q = queueState(db);
                json workers = json::array();
                for (const WorkerView& w : q.workers)
                    workers.push_back(json{{"id", w.id},
                                           {"rules", w.rules},
                                           {"seen", w.secondsSinceSeen},
                                           {"run", optionalJson(w.run)}});
                reply(res, 200,
                      json{{"store", "ok"},
                           {"schema", schemaVersion(db)},
                           {"runs",
                            {{"queued", q.queued},
                             {"verifying", q.verifying},
                             {"verified", q.verified},
                             {"rejected", q.rejected},
                             {"failed", q.failed}}},
                           {"workers", workers}});
            });
            // withStore has written its general error by now; only the body is exchanged for one
            // with a "store" field like the good answer's. The status, the Retry-After and the
            // content type stay.
            if (res.status == 503) res.body = json{{"store", "unavailable"}}.dump();
        });
        // Errors the library answers by itself (no such path, a body too large) in JSON too.
        s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            // The library calls this for error statuses set by the routes too. A body means that
            // fail() or reply() has answered already, and that must not be overwritten.
            if (!res.body.empty()) return;
            // The library takes form bodies of 8 KB at most, whatever the body limit.
            if (res.status == 413 && req.get_header_value("Content-Type")
                                             .rfind("application/x-www-form-urlencoded", 0) == 0)
                return fail(res, 413, "send the demo as Content-Type: text/plain");
            if (res.status == 413) return fail(res, 413, "the body is larger than the board takes");
            if (res.status == 404) return fail(res, 404, "no such thing here");
            fail(res, res.status, "the request could not be served");
        });
        // Catches what is thrown outside withStore, in the checks before it for example. The
        // details go to the log and the client gets a general message. An exception that is not a
        // std::exception gives the same 500 without a log line.
        s.set_exception_handler(
            [this](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    setup.log(std::string("a request failed: ") + x.what());
                } catch (...) {
                }
                fail(res, 500, "the board failed to answer; try again later");
            });
    }

    FrontSetup setup;
    StorePool store;
    // The first two are keyed by the client's address, the third by the player's name.
    RateLimit requests, submissions, names;
    StaticSite site;
    std::unique_ptr<httplib::Server> server;
    // 0 before bind(). After a bind that failed it is not positive.
    int boundPort = 0;
};

Front::Front(FrontSetup setup) : impl_(std::make_unique<Impl>(std::move(setup))) {}
Front::~Front() {
    stop();
}

// Returns false after logging the cause, and serve() must not be called then.
bool Front::bind() {
    httplib::Server& s = *impl_->server;
    if (!s.is_valid()) {
        impl_->setup.log("cannot serve HTTPS with that certificate and key");
        return false;
    }
    // Port 0 lets the system choose a free port; port() then tells which one it was.
    if (impl_->setup.port == 0)
        impl_->boundPort = s.bind_to_any_port(impl_->setup.host);
    else if (s.bind_to_port(impl_->setup.host, impl_->setup.port))
        impl_->boundPort = impl_->setup.port;
    else
        impl_->boundPort = -1;
    if (impl_->boundPort <= 0) {
        impl_->setup.log("cannot listen on " + impl_->setup.host + " port " +
                         std::to_string(impl_->setup.port) +
                         ": the port is taken or the address is not this machine's");
        return false;
    }
    // widenBacklog belongs to the template, not to the library's base class, so the real type has
    // to be found. The two instances are unrelated types, so one cast at most succeeds. It comes
    // after the bind because it needs the socket.
    if (auto* plain = dynamic_cast<WideBacklog<httplib::Server>*>(&s))
        plain->widenBacklog();
    else if (auto* tls = dynamic_cast<WideBacklog<httplib::SSLServer>*>(&s))
        tls->widenBacklog();
    return true;
}

int Front::port() const {
    return impl_->boundPort;
}
// Blocks the calling thread until stop() is called from another one.
void Front::serve() {
    impl_->server->listen_after_bind();
}
// The destructor calls this as well, so it may run a second time after an explicit stop.
void Front::stop() {
    if (impl_->server) impl_->server->stop();
}

}  // namespace kv::board
