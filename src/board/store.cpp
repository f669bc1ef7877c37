/*
 * Keeps players, runs, tickets, days and workers in PostgreSQL, with the runs table doubling as
 * the verification queue. upgradeSchema must have run before the other calls. submitRun queues a
 * run, claimRun leases it to a worker, and finishRun or giveBack ends the lease; a write under a
 * lease must match its sequence number, so a worker that lost its run changes nothing. Tickets
 * from issueTicket decide in finishRun whether a run is live and counts for its day, which the
 * board queries then read. Functions given a connection open their own transaction on it, and a
 * return before commit rolls back.
 */
#include "board/store.h"

#include <cmath>
#include <string_view>

#include "board/identity.h"

namespace kv::board {

namespace {

// Each step takes the schema from the version before it to its own; a step is never changed
// once released, a new one is added.
const char* const kSteps[] = {
    // 1: players, runs (each also its verification job), workers.
    R"sql(
CREATE TABLE players (
    name text PRIMARY KEY,
    token_hash text NOT NULL,
    created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE runs (
    id bigserial PRIMARY KEY,
    sha256 text NOT NULL UNIQUE,
    name text NOT NULL REFERENCES players (name),
    demo text NOT NULL,
    rules integer NOT NULL,
    claim bigint,
    status text NOT NULL DEFAULT 'queued'
        CHECK (status IN ('queued', 'verifying', 'verified', 'rejected', 'failed')),
    attempts integer NOT NULL DEFAULT 0,
    lease_seq bigint NOT NULL DEFAULT 0,
    lease_owner text,
    lease_until timestamptz,
    score bigint,
    level bigint,
    frames bigint,
    reason text NOT NULL DEFAULT '',
    verified_by text NOT NULL DEFAULT '',
    submitted timestamptz NOT NULL DEFAULT now(),
    verified timestamptz
);
CREATE INDEX runs_waiting ON runs (rules, id) WHERE status IN ('queued', 'verifying');
CREATE INDEX runs_best ON runs (name, score DESC, id) WHERE status = 'verified';
-- A player's own runs, newest first.
CREATE INDEX runs_by_name ON runs (name, id);
CREATE TABLE workers (
    id text PRIMARY KEY,
    rules integer NOT NULL,
    run bigint,
    started timestamptz NOT NULL DEFAULT now(),
    seen timestamptz NOT NULL DEFAULT now()
);
)sql",
    // 2: tickets, and whether a verified run was played live from one.
    R"sql(
CREATE TABLE tickets (
    id bigserial PRIMARY KEY,
    name text NOT NULL,
    random bigint NOT NULL,
    issued timestamptz NOT NULL DEFAULT now(),
    run bigint UNIQUE
);
ALTER TABLE runs ADD COLUMN live boolean NOT NULL DEFAULT false;
ALTER TABLE runs ADD COLUMN live_reason text NOT NULL DEFAULT '';
CREATE INDEX runs_best_live ON runs (name, score DESC, id) WHERE status = 'verified' AND live;
)sql",
    // 3: the day's run: one state a day, each name's first ticket of it its attempt, and the
    // runs that count for their day.
    R"sql(
CREATE TABLE days (
    day date PRIMARY KEY,
    random bigint NOT NULL CHECK (random BETWEEN 1 AND 4294967295),
    made timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE tickets ADD COLUMN day date;
ALTER TABLE tickets ADD COLUMN attempt boolean NOT NULL DEFAULT false;
-- Of two tickets asked at once, one is the attempt.
CREATE UNIQUE INDEX tickets_attempt ON tickets (name, day) WHERE attempt;
CREATE INDEX tickets_unused ON tickets (issued) WHERE run IS NULL;
ALTER TABLE runs ADD COLUMN day date;
ALTER TABLE runs ADD COLUMN of_the_day boolean NOT NULL DEFAULT false;
ALTER TABLE runs ADD COLUMN day_reason text NOT NULL DEFAULT '';
CREATE INDEX runs_of_the_day ON runs (day, score DESC, id) WHERE status = 'verified' AND of_the_day;
)sql",
};

// The store's date now, in UTC whatever its time zone: every front agrees on it.
const char* const kToday = "(now() AT TIME ZONE 'UTC')::date";

// Any number fits in a lock's key; this one is the board's schema lock.
constexpr std::int64_t kSchemaLock = 0x6b76626f617264;  // "kvboard"

// The inner double quotes make T and Z literal text. The Z is true only because utc converts the
// time first.
const char* const kTime = R"('YYYY-MM-DD"T"HH24:MI:SS"Z"')";

// Gives SQL text, not a time: the argument is pasted into the statement, so it must be a fixed
// column name. A null column stays null in the result.
std::string utc(const std::string& column) {
    return "to_char(" + column + " AT TIME ZONE 'UTC', " + kTime + ")";
}

// The null test comes first because as throws on a null field.
std::optional<std::int64_t> optionalInt(const pqxx::field& f) {
    if (f.is_null()) return std::nullopt;
    return f.as<std::int64_t>();
}

// What a verified run's ticket makes of it: why it is not live (nothing when it is), and the
// day it was played for with why it does not count for it.
struct TicketVerdict {
    // Empty means live; finishRun decides by that alone.
    std::string liveReason;
    // Set whenever the ticket was one of a day, even if the run does not count for it.
    std::optional<std::string> day;
    // Also empty when there is no day, so test day before taking an empty reason to mean that the
    // run counts.
    std::string dayReason;
};

// Locks the run's ticket, so that of two runs naming one ticket only one is live.
TicketVerdict ticketVerdict(pqxx::work& t, std::int64_t run, const LiveFacts& f) {
    // Runs inside the caller's transaction, so the ticket stays locked until finishRun has marked
    // it and committed.
    TicketVerdict v;
    if (!f.ticket) {
        v.liveReason = "it was played without a ticket";
        return v;
    }
    // The run's row exists by now, so an empty result means that the ticket is missing. A second
    // run naming the same ticket waits here for the first to commit, then reads the ticket's run
    // as that commit left it. Both times in the subtraction come from the store's clock, not from
    // the player's.
    const pqxx::result ticket = t.exec_params(
        "SELECT k.name, k.random, k.run, extract(epoch FROM r.submitted - k.issued)::float8, "
        "r.name, to_char(k.day, 'YYYY-MM-DD'), k.attempt FROM tickets k, runs r "
        "WHERE k.id = $1 AND r.id = $2 FOR UPDATE OF k",
        *f.ticket, run);
    if (ticket.empty()) {
        v.liveReason = "its ticket " + std::to_string(*f.ticket) +
                       " is unknown here, or expired unused after " +
                       std::to_string(kTicketKeepDays) + " days";
        return v;
    }
    const pqxx::row k = ticket[0];
    const std::string name = k[4].as<std::string>();
    // The first check that fails gives the reason; an empty string means that all of them passed.
    v.liveReason = [&]() -> std::string {
        if (k[0].as<std::string>() != name) return "its ticket was given to another name";
        // A ticket already marked with this same run still passes.
        if (!k[2].is_null() && k[2].as<std::int64_t>() != run)
            return "its ticket served run " + k[2].as<std::string>() + " already";
        if (k[1].as<std::int64_t>() != static_cast<std::int64_t>(f.randomState))
            return "its game does not start from its ticket's random state";
        if (!f.speedPercent) return "its demo does not say it was played at one speed throughout";
        if (*f.speedPercent != 100)
            return "it was played at speed " + std::to_string(*f.speedPercent) + ", not 100";
        // Seconds from the ticket's issue to the run's arrival. A game of 600 s passes if it
        // arrives within 600 s plus the margin, the limit itself included.
        const double took = k[3].as<double>();
        if (took > f.gameSeconds + kLiveMarginSeconds)
            return "it reached the board " + std::to_string(std::llround(took)) +
                   " s after its ticket, longer than its game's " +
                   std::to_string(std::llround(f.gameSeconds)) + " s and the margin";
        return "";
    }();
    // A ticket without a day leaves both day fields empty, whether the run is live or not.
    if (k[5].is_null()) return v;
    v.day = k[5].as<std::string>();
    // Not being live is reported before a later ticket is, so a run with both faults gives only
    // this reason.
    if (!v.liveReason.empty())
        v.dayReason = "it was not played live";
    else if (!k[6].as<bool>())
        v.dayReason = "it was not " + name + "'s first ticket of " + *v.day;
    return v;
}

}  // namespace

// Returns 0 for a store never set up: to_regclass gives null for a missing table where a plain
// SELECT would fail. The table and its row are committed together by upgradeSchema, so a table
// seen here has its row.
int schemaVersion(pqxx::connection_base& db) {
    pqxx::work t(db);
    const pqxx::result exists = t.exec("SELECT to_regclass('board_schema') IS NOT NULL");
    if (!exists[0][0].as<bool>()) return 0;
    return t.exec("SELECT version FROM board_schema")[0][0].as<int>();
}

// All steps share one transaction, and PostgreSQL rolls back table changes too, so a step that
// fails leaves the store at its old version.
void upgradeSchema(pqxx::connection_base& db) {
    pqxx::work t(db);
    // Held to the end of this transaction: whoever comes second finds the work done.
    t.exec_params("SELECT pg_advisory_xact_lock($1)", kSchemaLock);
    // Comes after the lock, since two programs creating the same table at once can collide even
    // with IF NOT EXISTS.
    t.exec("CREATE TABLE IF NOT EXISTS board_schema (version integer NOT NULL)");
    pqxx::result row = t.exec("SELECT version FROM board_schema");
    // A new store starts at version 0, from which the loop below runs every step.
    if (row.empty()) {
        t.exec("INSERT INTO board_schema VALUES (0)");
        row = t.exec("SELECT version FROM board_schema");
    }
    int version = row[0][0].as<int>();
    // Checked before any step, so an older program leaves a newer store as it is.
    if (version > kSchemaVersion)
        throw std::runtime_error("the store's schema is version " + std::to_string(version) +
                                 ", newer than this program's " + std::to_string(kSchemaVersion) +
                                 "; run a newer kelvotrane-board");
    // kSteps[version] leads from version to version + 1: a store at 1 runs kSteps[1], the step
    // marked 2, then kSteps[2]. kSchemaVersion must not exceed the number of steps, or this reads
    // past the array.
    for (; version < kSchemaVersion; ++version) t.exec(kSteps[version]);
    // Needs no WHERE, as the table holds a single row.
    t.exec_params("UPDATE board_schema SET version = $1", version);
    t.commit();
}

// Tells an unreachable store from a statement that went wrong.
bool isStoreDown(const std::exception& e) {
    if (dynamic_cast<const pqxx::broken_connection*>(&e) != nullptr) return true;
    // The connection broke during a commit, so the write may or may not have taken place.
    if (dynamic_cast<const pqxx::in_doubt_error*>(&e) != nullptr) return true;
    if (const auto* sql = dynamic_cast<const pqxx::sql_error*>(&e)) {
        // 57P01 (shutdown by the administrator) and 57P03 (cannot connect now) match, while 57014
        // (query cancelled) does not.
        const std::string_view state = sql->sqlstate();
        // Connection exceptions, and the server shutting down or not yet up.
        return state.substr(0, 2) == "08" || state.substr(0, 3) == "57P";
    }
    return false;
}

// Checks the demo's owner first, then the name's token, then adds the run. The refusals return
// before the commit, so they also undo a name claimed earlier in the same call.
Submitted submitRun(pqxx::connection_base& db, const Submission& s) {
    pqxx::work t(db);
    Submitted out;
    const char* const byDemo = "SELECT id, name, status FROM runs WHERE sha256 = $1";
    pqxx::result known = t.exec_params(byDemo, s.sha256);
    // A demo belongs to the name that first sent it. Returning here, before the players are
    // touched, keeps a copied demo from claiming a new name.
    if (!known.empty() && known[0][1].as<std::string>() != s.name) {
        out.kind = Submitted::Kind::OtherName;
        out.id = known[0][0].as<std::int64_t>();
        return out;
    }
    const char* const byName = "SELECT token_hash FROM players WHERE name = $1";
    pqxx::result player = t.exec_params(byName, s.name);
    if (player.empty()) {
        // The name is claimed by its first run, with the token the client sent or a new one.
        const std::string token = s.token.empty() ? newToken() : s.token;
        // On a conflict with a claim still in progress the insert waits for it to end, then
        // returns no row. Only the token's hash is stored, so a new token can be told to the
        // client only now, through out.token.
        const pqxx::result inserted = t.exec_params(
            "INSERT INTO players (name, token_hash) VALUES ($1, $2) "
            "ON CONFLICT (name) DO NOTHING RETURNING name",
            s.name, tokenHash(token));
        if (inserted.empty())
            player = t.exec_params(byName, s.name);  // claimed by a run that came meanwhile
        else
            out.token = token;
    }
    // Still empty when this call claimed the name, which needs no check. Otherwise the name
    // existed before or was claimed meanwhile, and the sender must prove it is theirs.
    if (!player.empty()) {
        if (s.token.empty()) {
            out.kind = Submitted::Kind::NameTaken;
            return out;
        }
        if (!sameHash(player[0][0].as<std::string>(), tokenHash(s.token))) {
            out.kind = Submitted::Kind::WrongToken;
            return out;
        }
    }
    // The claim travels as -1 when there is none, and NULLIF stores that as null, so -1 cannot
    // serve as a real claim.
    if (known.empty()) {
        const pqxx::result inserted = t.exec_params(
            "INSERT INTO runs (sha256, name, demo, rules, claim) "
            "VALUES ($1, $2, $3, $4, NULLIF($5, -1)) ON CONFLICT (sha256) DO NOTHING "
            "RETURNING id, name, status",
            s.sha256, s.name, s.demo, s.rules, s.claim.value_or(-1));
        if (!inserted.empty()) {
            // PostgreSQL delivers a notification only on commit, so a listener that wakes finds
            // the run already visible. The payload is the rules version, by which a worker can
            // tell whether the run concerns it.
            t.exec_params("SELECT pg_notify($1, $2)", kRunsChannel, std::to_string(s.rules));
            t.commit();
            out.kind = Submitted::Kind::Created;
            out.id = inserted[0][0].as<std::int64_t>();
            out.status = inserted[0][2].as<std::string>();
            return out;
        }
        known = t.exec_params(byDemo, s.sha256);  // the same demo came meanwhile
        // The same check as at the start, now against the row that won the insert.
        if (known[0][1].as<std::string>() != s.name) {
            out.kind = Submitted::Kind::OtherName;
            out.id = known[0][0].as<std::int64_t>();
            return out;
        }
    }
    // The same demo sent again by its owner adds no run and gives back the first one's id and
    // present status, so a client may repeat a submission whose answer it lost.
    t.commit();
    out.kind = Submitted::Kind::Known;
    out.id = known[0][0].as<std::int64_t>();
    out.status = known[0][2].as<std::string>();
    out.token.clear();
    return out;
}

// With ofToday, random is only a proposal for the day's state: the ticket carries whatever state
// the day already has. Without it, the ticket carries random itself.
Ticketed issueTicket(pqxx::connection_base& db, const std::string& name, const std::string& token,
                     std::uint32_t random, bool ofToday) {
    pqxx::work t(db);
    Ticketed out;
    const pqxx::result player =
        t.exec_params("SELECT token_hash FROM players WHERE name = $1", name);
    // A name not yet claimed is claimed by its first run, not by a ticket.
    if (!player.empty()) {
        // A claimed name needs its token here too, or others could use up its attempt of the day.
        if (token.empty()) {
            out.kind = Ticketed::Kind::NameTaken;
            return out;
        }
        if (!sameHash(player[0][0].as<std::string>(), tokenHash(token))) {
            out.kind = Ticketed::Kind::WrongToken;
            return out;
        }
    }
    // A ticket outside the day's run keeps the defaults, no day and no attempt, so its run can be
    // live but counts for no day.
    if (!ofToday) {
        const pqxx::result r =
            t.exec_params("INSERT INTO tickets (name, random) VALUES ($1, $2) RETURNING id", name,
                          static_cast<std::int64_t>(random));
        t.commit();
        out.id = r[0][0].as<std::int64_t>();
        out.random = random;
        return out;
    }
    // The day's first ticket makes its state; one made meanwhile by another front is kept,
    // and read back by the next statement, which sees what that front committed.
    t.exec_params(std::string("INSERT INTO days (day, random) VALUES (") + kToday +
                      ", $1) ON CONFLICT (day) DO NOTHING",
                  static_cast<std::int64_t>(random));
    // now() is fixed at the transaction's start, so this finds the day just inserted even if
    // midnight passes between the two statements.
    const pqxx::row day = t.exec1(std::string("SELECT to_char(day, 'YYYY-MM-DD'), random FROM "
                                              "days WHERE day = ") +
                                  kToday);
    out.day = day[0].as<std::string>();
    // If one front proposes 5 and another 9 and the 5 is stored first, both hand out 5. The
    // table's CHECK keeps the value within 32 bits, so the cast loses nothing.
    out.random = static_cast<std::uint32_t>(day[1].as<std::int64_t>());
    // The unique index on the attempts decides which of two tickets asked at once is first.
    pqxx::result r = t.exec_params(
        "INSERT INTO tickets (name, random, day, attempt) VALUES ($1, $2, $3::date, true) "
        "ON CONFLICT (name, day) WHERE attempt DO NOTHING RETURNING id",
        name, day[1].as<std::int64_t>(), *out.day);
    // A returned row means that no earlier ticket of this name holds the day's attempt.
    out.attempt = !r.empty();
    // Later tickets of the day get the same random state but no attempt, so ticketVerdict keeps
    // their runs off the day's board.
    if (r.empty())
        r = t.exec_params(
            "INSERT INTO tickets (name, random, day) VALUES ($1, $2, $3::date) RETURNING id", name,
            day[1].as<std::int64_t>(), *out.day);
    t.commit();
    out.id = r[0][0].as<std::int64_t>();
    return out;
}

// Only unused tickets go. A used one stays, so that a second run naming it is still told which run
// it served. Returns how many were deleted.
std::int64_t pruneTickets(pqxx::connection_base& db) {
    pqxx::work t(db);
    // The days stay: they are one row each, and a past day's board reads its runs, not them.
    const pqxx::result r = t.exec_params(
        "DELETE FROM tickets WHERE run IS NULL AND issued < now() - make_interval(days => $1)",
        kTicketKeepDays);
    t.commit();
    return static_cast<std::int64_t>(r.affected_rows());
}

std::optional<RunView> findRun(pqxx::connection_base& db, std::int64_t id) {
    pqxx::work t(db);
    // A run of rules no worker verifies says so while it waits.
    const pqxx::result r = t.exec_params(
        "SELECT id, name, status, score, level, frames, "
        "CASE WHEN status = 'queued' AND reason = '' AND NOT EXISTS (SELECT 1 FROM workers w "
        "WHERE w.rules = runs.rules AND w.seen > now() - interval '1 minute') "
        "THEN 'waits for a worker of rules version ' || rules || '; none is running' "
        "ELSE reason END, " +
            utc("submitted") + ", " + utc("verified") +
            ", rules, verified_by, attempts, live, live_reason, to_char(day, 'YYYY-MM-DD'), "
            "of_the_day, day_reason FROM runs WHERE id = $1",
        id);
    // An unknown id is no error: the caller gets nothing.
    if (r.empty()) return std::nullopt;
    // Fields are read by position, so a column added in the middle of the SELECT shifts the
    // numbers after it.
    const pqxx::row row = r[0];
    RunView v;
    v.id = row[0].as<std::int64_t>();
    v.name = row[1].as<std::string>();
    v.status = row[2].as<std::string>();
    v.score = optionalInt(row[3]);
    v.level = optionalInt(row[4]);
    v.frames = optionalInt(row[5]);
    v.reason = row[6].as<std::string>();
    v.submitted = row[7].as<std::string>();
    // Null until the run is verified, rejected or failed.
    if (!row[8].is_null()) v.verified = row[8].as<std::string>();
    v.rules = row[9].as<int>();
    v.verifiedBy = row[10].as<std::string>();
    v.attempts = row[11].as<int>();
    v.live = row[12].as<bool>();
    v.liveReason = row[13].as<std::string>();
    // Filled in by finishRun from the ticket, so a waiting run shows no day yet.
    if (!row[14].is_null()) v.day = row[14].as<std::string>();
    v.ofTheDay = row[15].as<bool>();
    v.dayReason = row[16].as<std::string>();
    return v;
}

// Returns the demo's text as submitted, whatever the run's status, or nothing for an unknown id.
std::optional<std::string> runDemo(pqxx::connection_base& db, std::int64_t id) {
    pqxx::work t(db);
    const pqxx::result r = t.exec_params("SELECT demo FROM runs WHERE id = $1", id);
    if (r.empty()) return std::nullopt;
    return r[0][0].as<std::string>();
}

namespace {

// The columns of a board's entry, after its rank, and their reading.
const char* const kEntryColumns =
    "id, name, score, level, submitted, live, live_reason, day, of_the_day";

// Reads the columns in the order rankedEntries selects them, the rank first. The initializer is
// positional too, so the query, this list and BoardEntry's fields must change together.
std::vector<BoardEntry> boardEntries(const pqxx::result& r) {
    std::vector<BoardEntry> out;
    for (const pqxx::row& row : r) {
        BoardEntry e{row[0].as<std::int64_t>(),
                     row[1].as<std::int64_t>(),
                     row[2].as<std::string>(),
                     row[3].as<std::int64_t>(),
                     row[4].as<std::int64_t>(),
                     row[5].as<std::string>(),
                     row[6].as<bool>(),
                     row[7].as<std::string>(),
                     std::nullopt,
                     false};
        if (!row[8].is_null()) e.day = row[8].as<std::string>();
        e.ofTheDay = row[9].as<bool>();
        out.push_back(std::move(e));
    }
    return out;
}

// Leaves the subquery open: the caller adds the WHERE, an ORDER BY name, score DESC, id, the
// closing ") best" and the final order. DISTINCT ON keeps the first row of each name, so that
// inner order picks its best run. If ann has 500 as run 3 and 700 as run 8, and bob 700 as run 5,
// bob ranks first and ann's run 8 second: the lower id wins a tie.
std::string rankedEntries() {
    return "SELECT row_number() OVER (ORDER BY score DESC, id), id, name, score, level, " +
           utc("submitted") +
           ", live, live_reason, to_char(day, 'YYYY-MM-DD'), of_the_day FROM (SELECT DISTINCT ON "
           "(name) " +
           kEntryColumns + " FROM runs ";
}

}  // namespace

// With liveOnly false, NOT $2 is true and lets every verified run in. The filter acts before the
// best run of a name is picked, so a name whose best run is not live still appears with its best
// live one.
std::vector<BoardEntry> bestRuns(pqxx::connection_base& db, int limit, bool liveOnly) {
    pqxx::work t(db);
    return boardEntries(t.exec_params(
        rankedEntries() +
            "WHERE status = 'verified' AND (live OR NOT $2) ORDER BY name, score DESC, id) best "
            "ORDER BY score DESC, id LIMIT $1",
        limit, liveOnly));
}

// Without a day it takes the store's present one. Text that is not a date makes the cast fail, and
// the call throws.
DayBoard dayRuns(pqxx::connection_base& db, const std::optional<std::string>& day, int limit) {
    pqxx::work t(db);
    DayBoard out;
    // A null pointer is sent as SQL null, which COALESCE replaces with today. The date is read
    // back as text so that the query below and the caller use the same form.
    out.day = t.exec_params1(
                   std::string("SELECT to_char(COALESCE($1::date, ") + kToday + "), 'YYYY-MM-DD')",
                   day ? day->c_str() : nullptr)[0]
                  .as<std::string>();
    // A name has one attempt a day, so one run at most; DISTINCT ON holds to it all the same.
    out.runs = boardEntries(t.exec_params(
        rankedEntries() + "WHERE status = 'verified' AND of_the_day AND day = $2::date "
                          "ORDER BY name, score DESC, id) best ORDER BY score DESC, id LIMIT $1",
        limit, out.day));
    return out;
}

// Lists the newest days first, those without a counted run included.
DayList listDays(pqxx::connection_base& db, int limit) {
    pqxx::work t(db);
    DayList out;
    out.today =
        t.exec1(std::string("SELECT to_char(") + kToday + ", 'YYYY-MM-DD')")[0].as<std::string>();
    // The tests on the run stand in the join, not in a WHERE, which would drop days without runs.
    // Such a day has one row of nulls: count(r.id) makes that 0, where count(*) would say 1, and
    // its best score is null.
    for (const pqxx::row& row : t.exec_params(
             "SELECT to_char(d.day, 'YYYY-MM-DD'), count(r.id), max(r.score) FROM days d "
             "LEFT JOIN runs r ON r.day = d.day AND r.status = 'verified' AND r.of_the_day "
             "GROUP BY d.day ORDER BY d.day DESC LIMIT $1",
             limit))
        out.days.push_back(
            {row[0].as<std::string>(), row[1].as<std::int64_t>(), optionalInt(row[2])});
    return out;
}

QueueState queueState(pqxx::connection_base& db) {
    pqxx::work t(db);
    QueueState q;
    // A status that no run has gives no row, so its count keeps the value QueueState starts with.
    for (const pqxx::row& row : t.exec("SELECT status, count(*) FROM runs GROUP BY status")) {
        const std::string status = row[0].as<std::string>();
        const std::int64_t n = row[1].as<std::int64_t>();
        if (status == "queued") q.queued = n;
        if (status == "verifying") q.verifying = n;
        if (status == "verified") q.verified = n;
        if (status == "rejected") q.rejected = n;
        if (status == "failed") q.failed = n;
    }
    // The same minute as in findRun: a worker not seen for longer counts as stopped, though its
    // row remains.
    for (const pqxx::row& row :
         t.exec("SELECT id, rules, extract(epoch FROM now() - seen)::float8, run FROM workers "
                "WHERE seen > now() - interval '1 minute' ORDER BY id"))
        q.workers.push_back(
            {row[0].as<std::string>(), row[1].as<int>(), row[2].as<double>(), optionalInt(row[3])});
    return q;
}

// Takes the oldest run of these rules that is queued or whose lease ran out, and returns its demo
// with the lease, or nothing when none waits. With maxAttempts 3, a run whose third lease runs out
// is failed by the first statement instead of being handed out a fourth time.
std::optional<Lease> claimRun(pqxx::connection_base& db, const std::string& worker, int rules,
                              double leaseSeconds, int maxAttempts) {
    pqxx::work t(db);
    // A run whose workers all stopped during its replay is not tried for ever.
    t.exec_params(
        "UPDATE runs SET status = 'failed', lease_owner = NULL, lease_until = NULL, "
        "verified = now(), reason = 'its replay stopped its worker ' || attempts || ' times' "
        "WHERE rules = $1 AND status = 'verifying' AND lease_until < now() AND attempts >= $2",
        rules, maxAttempts);
    // SKIP LOCKED lets workers asking at once take different runs instead of waiting for one
    // another. Raising lease_seq is what shuts out an earlier holder: if its lease had 4, this one
    // has 5, and its later writes match no row.
    const pqxx::result r = t.exec_params(
        "UPDATE runs SET status = 'verifying', lease_owner = $1, lease_seq = lease_seq + 1, "
        "lease_until = now() + make_interval(secs => $2), attempts = attempts + 1 "
        "WHERE id = (SELECT id FROM runs WHERE rules = $3 AND (status = 'queued' OR "
        "(status = 'verifying' AND lease_until < now())) ORDER BY id LIMIT 1 "
        "FOR UPDATE SKIP LOCKED) "
        "RETURNING id, lease_seq, demo, claim, attempts",
        worker, leaseSeconds, rules);
    // Commits even when no run was claimed, to keep the failures the first statement may have
    // recorded.
    t.commit();
    if (r.empty()) return std::nullopt;
    const pqxx::row row = r[0];
    return Lease{row[0].as<std::int64_t>(), row[1].as<std::int64_t>(), row[2].as<std::string>(),
                 optionalInt(row[3]), row[4].as<int>()};
}

// False means the run is no longer this worker's: it was claimed again or has ended. The new end
// counts from now, not from the old end. A lease that ran out can still be renewed as long as
// nobody else has claimed the run.
bool renewLease(pqxx::connection_base& db, const Lease& lease, double leaseSeconds) {
    pqxx::work t(db);
    const pqxx::result r = t.exec_params(
        "UPDATE runs SET lease_until = now() + make_interval(secs => $3) "
        "WHERE id = $1 AND lease_seq = $2 AND status = 'verifying'",
        lease.id, lease.seq, leaseSeconds);
    t.commit();
    return r.affected_rows() == 1;
}

// Stores the verdict and, for a verified run, settles its ticket in the same transaction, so no
// reader sees a verified run whose live state is still open. Returns false when the lease was
// lost.
bool finishRun(pqxx::connection_base& db, const Lease& lease, const std::string& worker, int rules,
               const Verdict& verdict) {
    pqxx::work t(db);
    const bool verified = verdict.kind == Verdict::Kind::Verified;
    const pqxx::result r = t.exec_params(
        "UPDATE runs SET status = $3, score = $4, level = $5, frames = $6, reason = $7, "
        "verified_by = $8, verified = now(), lease_owner = NULL, lease_until = NULL "
        "WHERE id = $1 AND lease_seq = $2 AND status = 'verifying'",
        lease.id, lease.seq, verified ? "verified" : "rejected", verdict.score, verdict.level,
        static_cast<std::int64_t>(verdict.frames), verdict.reason,
        worker + " (rules " + std::to_string(rules) + ")");
    // No row matched, so there is nothing to commit and the late verdict is dropped.
    if (r.affected_rows() != 1) return false;
    // A rejected run does not use up its ticket, which stays free for another run.
    if (verified) {
        const TicketVerdict v = ticketVerdict(t, lease.id, verdict.live);
        const bool live = v.liveReason.empty();
        // Only a live run takes the ticket. An empty reason also means that the ticket was given,
        // so it can be dereferenced here.
        if (live)
            t.exec_params("UPDATE tickets SET run = $2 WHERE id = $1", *verdict.live.ticket,
                          lease.id);
        // A run counts for its day when it is live and its ticket was its name's attempt.
        t.exec_params(
            "UPDATE runs SET live = $2, live_reason = $3, day = $4::date, of_the_day = $5, "
            "day_reason = $6 WHERE id = $1",
            lease.id, live, v.liveReason, v.day ? v.day->c_str() : nullptr,
            v.day && v.dayReason.empty(), v.dayReason);
    }
    t.commit();
    return true;
}

// Ends a lease without a verdict. Attempts were counted by claimRun, so with maxAttempts 3 the
// first two returns queue the run again and the third fails it for good. The reason is kept only
// on failure: a queued run needs an empty one for findRun to say that it waits for a worker.
bool giveBack(pqxx::connection_base& db, const Lease& lease, const std::string& reason,
              int maxAttempts) {
    pqxx::work t(db);
    const pqxx::result r = t.exec_params(
        "UPDATE runs SET status = CASE WHEN attempts >= $3 THEN 'failed' ELSE 'queued' END, "
        "verified = CASE WHEN attempts >= $3 THEN now() END, "
        "reason = CASE WHEN attempts >= $3 THEN $4 ELSE '' END, "
        "lease_owner = NULL, lease_until = NULL "
        "WHERE id = $1 AND lease_seq = $2 AND status = 'verifying'",
        lease.id, lease.seq, maxAttempts, reason);
    t.commit();
    return r.affected_rows() == 1;
}

// Records that a worker is alive and which run it has, null when idle. It must be called more than
// once a minute, or findRun and queueState take the worker for stopped. The update leaves started
// alone, so that keeps the time of the first call.
void workerSeen(pqxx::connection_base& db, const std::string& worker, int rules,
                std::optional<std::int64_t> run) {
    pqxx::work t(db);
    t.exec_params(
        "INSERT INTO workers (id, rules, run) VALUES ($1, $2, NULLIF($3, -1)) "
        "ON CONFLICT (id) DO UPDATE SET rules = $2, run = NULLIF($3, -1), seen = now()",
        worker, rules, run.value_or(-1));
    t.commit();
}

// Removes the worker at once instead of letting its minute run out. Its run, if any, keeps its
// lease, and a worker already gone is no error.
void workerGone(pqxx::connection_base& db, const std::string& worker) {
    pqxx::work t(db);
    t.exec_params("DELETE FROM workers WHERE id = $1", worker);
    t.commit();
}

}  // namespace kv::board
