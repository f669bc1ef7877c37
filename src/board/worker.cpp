/*
 * Runs a set of threads that each claim a run from the store, replay it in a child process and
 * write the result back. A claim is a lease: it is renewed during the replay, and a result counts
 * only while the lease still holds. Each thread has its own connections and shares just the setup,
 * the stop flag and the count of finished runs. Any exception in a round drops the connections,
 * and the thread starts again after a growing pause.
 */
#include "board/worker.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <pqxx/pqxx>

#include "board/store.h"
#include "core/rules_version.h"
#include "records/demo_file.h"

namespace kv::board {

namespace {

// The body is empty because only the number of notifications matters to the waiting loop. The
// payload is ignored, so a run of other rules costs one fruitless claim.
class Wakeup final : public pqxx::notification_receiver {
  public:
    Wakeup(pqxx::connection_base& c) : pqxx::notification_receiver(c, kRunsChannel) {}
    void operator()(const std::string&, int) override {}
};

std::string hostName() {
    // The size passed is one less than the buffer, so a name cut short still ends in a zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "worker";
    return name;
}

// The demo read the front took in; its replay has just read it too.
LiveFacts liveFacts(const std::string& demoText, const ReplayVerdict& v) {
    LiveFacts f;
    f.gameSeconds = static_cast<double>(v.gameNs) / 1e9;
    // A demo that does not parse keeps its game length but names no ticket and no speed.
    try {
        const Demo demo = parseDemo(demoText);
        f.ticket = demo.ticket;
        f.speedPercent = demo.speedPercent;
        f.randomState = demo.start.value_or(GameStart{}).randomState;
    } catch (const DemoError&) {
    }
    return f;
}

}  // namespace

Workers::Workers(WorkerSetup setup, int count) : setup_(std::move(setup)) {
    // The defaults are filled in before the threads start, since those read setup_ without a lock.
    if (setup_.rules == 0) setup_.rules = kRulesVersion;
    if (setup_.name.empty()) setup_.name = hostName() + ":" + std::to_string(getpid());
    if (!setup_.log) setup_.log = [](const std::string&) {};
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { run(i); });
}

Workers::~Workers() {
    stop();
}

// Waits for replays in progress, as keepGoing does not look at stopping_. A second call, such as
// the destructor's, finds nothing left to join.
void Workers::stop() {
    {
        // Under the lock, the flag cannot change between pause's check and its sleep, which would
        // lose the wakeup.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

bool Workers::pause(double seconds) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                   [this] { return stopping_.load(); });
    return !stopping_;
}

void Workers::run(int index) {
    const std::string me = setup_.name + ":" + std::to_string(index + 1);
    const int rules = setup_.rules;
    std::unique_ptr<pqxx::connection> db, listening;
    std::unique_ptr<Wakeup> wakeup;
    double backoff = 0.25;
    bool down = false;
    // An hour in the past, so the first round reports the worker at once.
    auto lastSeen = std::chrono::steady_clock::now() - std::chrono::hours(1);
    // One thread of each worker program drops the old unused tickets, at its start and then
    // hourly: they pile up only as fast as games are started.
    auto lastPruned = std::chrono::steady_clock::now() - std::chrono::hours(2);
    // The verdict of a replay whose writing the store interrupted: written once it is back.
    std::optional<std::pair<Lease, Verdict>> unwritten;

    while (!stopping_) {
        try {
            if (!db) {
                db = std::make_unique<pqxx::connection>(setup_.database);
                listening = std::make_unique<pqxx::connection>(setup_.database);
                // Listening begins before the first claim, so a run announced between an empty
                // claim and the wait still ends that wait.
                wakeup = std::make_unique<Wakeup>(*listening);
                if (down) setup_.log(me + ": the store is back");
                down = false;
                backoff = 0.25;
            }
            // Comes before any new claim, so a finished replay is not lost or done twice by this
            // thread. If finishRun throws again, the verdict stays for the next round.
            if (unwritten) {
                if (!finishRun(*db, unwritten->first, me, rules, unwritten->second))
                    setup_.log(me + ": run " + std::to_string(unwritten->first.id) +
                               " went to another worker meanwhile; its result is not written");
                unwritten.reset();
                ++finished_;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastSeen > std::chrono::seconds(5)) {
                workerSeen(*db, me, rules, std::nullopt);
                lastSeen = now;
            }
            if (index == 0 && now - lastPruned > std::chrono::hours(1)) {
                if (const std::int64_t gone = pruneTickets(*db))
                    setup_.log(me + ": dropped " + std::to_string(gone) +
                               " unused tickets older than " + std::to_string(kTicketKeepDays) +
                               " days");
                lastPruned = now;
            }
            std::optional<Lease> lease =
                claimRun(*db, me, rules, setup_.leaseSeconds, setup_.maxAttempts);
            if (!lease) {
                // Woken by a new run, or at the poll's end; a lost notification costs a poll.
                double left = setup_.pollSeconds;
                // The wait is cut into steps of at most 0.25 s, so that a stop is noticed soon:
                // one second of polling takes four steps.
                while (left > 0 && !stopping_) {
                    const double step = std::min(left, 0.25);
                    const long us = static_cast<long>(step * 1e6);
                    if (listening->await_notification(us / 1000000, us % 1000000) > 0) break;
                    left -= step;
                }
                continue;
            }
            workerSeen(*db, me, rules, lease->id);
            lastSeen = std::chrono::steady_clock::now();
            bool lost = false;
            // Renewing at a third of the lease leaves room for a missed renewal: a 30 s lease is
            // renewed about every 10 s.
            const ChildReplay replay = replayInChild(
                setup_.verifier, lease->demo,
                [&] {
                    try {
                        if (!renewLease(*db, *lease, setup_.leaseSeconds)) lost = true;
                    } catch (const std::exception& e) {
                        // While the store is away the replay goes on; whether its result
                        // still counts is decided when it is written.
                        if (!isStoreDown(e)) throw;
                    }
                    return !lost;
                },
                setup_.leaseSeconds / 3);
            if (replay.kind == ChildReplay::Kind::Stopped) {
                setup_.log(me + ": run " + std::to_string(lease->id) +
                           " went to another worker during its replay");
                // Nothing is written or given back, since the run now belongs to another claim.
                continue;
            }
            if (replay.kind == ChildReplay::Kind::Crashed) {
                setup_.log(me + ": run " + std::to_string(lease->id) + ": " + replay.reason);
                // A crash is no verdict on the demo, so the run may be tried again. A false result
                // needs no action: the lease has already passed on.
                giveBack(*db, *lease, replay.reason, setup_.maxAttempts);
                ++finished_;
                continue;
            }
            Verdict verdict;
            const ReplayVerdict& v = replay.verdict;
            verdict.score = v.score;
            verdict.level = v.level;
            verdict.frames = v.frames;
            if (!v.reached) {
                verdict.kind = Verdict::Kind::Rejected;
                verdict.reason = v.reason;
            } else if (lease->claim && *lease->claim != v.score) {
                // A run without a claim takes whatever score the replay reaches. With a claim of
                // 5000 and a replay of 4800, the reason reads "its replay reaches 4800, not 5000".
                verdict.kind = Verdict::Kind::Rejected;
                verdict.reason = "its replay reaches " + std::to_string(v.score) + ", not " +
                                 std::to_string(*lease->claim);
            }
            if (verdict.kind == Verdict::Kind::Verified) verdict.live = liveFacts(lease->demo, v);
            // Kept before the write, so that if finishRun throws, the next round with a connection
            // writes it instead of replaying the run.
            unwritten.emplace(*lease, verdict);
            if (!finishRun(*db, *lease, me, rules, verdict))
                setup_.log(me + ": run " + std::to_string(lease->id) +
                           " went to another worker meanwhile; its result is not written");
            unwritten.reset();
            ++finished_;
        } catch (const std::exception& e) {
            if (isStoreDown(e)) {
                // Logged once for each outage; `down` is cleared when a connection succeeds.
                if (!down) setup_.log(me + ": the store is unavailable; trying again");
                down = true;
            } else {
                setup_.log(me + ": " + e.what());
            }
            // The receiver refers to the listening connection and so must go first.
            wakeup.reset();
            listening.reset();
            db.reset();
            pause(backoff);
            // The pauses grow as 0.25, 0.5, 1, 2, 4 and then 5 s, and start over after a new
            // connection.
            backoff = std::min(backoff * 2, 5.0);
        }
    }
    try {
        // There is no connection here if the last round failed.
        if (db) workerGone(*db, me);
    } catch (const std::exception&) {
        // The store forgets a worker it has not seen for a minute anyway.
    }
}

}  // namespace kv::board
