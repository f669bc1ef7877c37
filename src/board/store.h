#pragma once
#include <cstdint>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace kv::board {

// The store is the queue: a run and its verification job are one row of `runs`. These
// functions each run one transaction on the connection given and send every value as a bound
// parameter. They throw pqxx's exceptions; isStoreDown tells the ones of a store that is away.

// The schema's version as this code writes it.
inline constexpr int kSchemaVersion = 3;
// Brings the schema up to kSchemaVersion, under a lock held by one process at a time, so
// that fronts and workers started together upgrade it once. Throws when the store's schema is
// newer than this program.
void upgradeSchema(pqxx::connection_base& db);
int schemaVersion(pqxx::connection_base& db);

// The channel a new run is announced on; its payload is the run's rules version.
inline constexpr const char* kRunsChannel = "kelvotrane_runs";

bool isStoreDown(const std::exception& e);

struct Submission {
    std::string name;
    std::string token;  // empty: none was sent
    std::string demo;
    std::string sha256;
    int rules = 0;
    std::optional<std::int64_t> claim;
};

struct Submitted {
    enum class Kind { Created, Known, NameTaken, WrongToken, OtherName } kind = Kind::Created;
    std::int64_t id = 0;
    std::string status;
    std::string token;  // for a name this run claimed: its new secret
};
Submitted submitRun(pqxx::connection_base& db, const Submission& s);

// A ticket: the random state a game is to start from, for a run that is to count as live.
struct Ticketed {
    enum class Kind { Issued, NameTaken, WrongToken } kind = Kind::Issued;
    std::int64_t id = 0;
    std::uint32_t random = 0;
    std::optional<std::string> day;  // YYYY-MM-DD: a ticket of the day's run
    bool attempt = false;            // the name's first ticket of that day
};
// A name already claimed needs its token; `random` is a fresh state, never 0. A ticket of the
// day (`ofToday`) gives the store's day's state instead, and `random` becomes that state when
// it is the day's first ticket. "Today" is the store's own UTC date, so that fronts agree.
Ticketed issueTicket(pqxx::connection_base& db, const std::string& name, const std::string& token,
                     std::uint32_t random, bool ofToday = false);

// Unused tickets issued more than this long ago are dropped: far beyond any game's length
// and the live margin, so no run that could still be live names one.
inline constexpr int kTicketKeepDays = 7;
// Drops them; how many went.
std::int64_t pruneTickets(pqxx::connection_base& db);

// A live run reaches the board within its game's own length of its ticket's issue and this
// margin. A send that gets no answer times out in 30 s and is tried again 5 s later, and a
// second failure waits 10 s more: two minutes cover two failed sends and the third, while a
// run played at half speed (twice its length) still comes late for any game of two minutes.
inline constexpr double kLiveMarginSeconds = 120;

struct RunView {
    std::int64_t id = 0;
    std::string name, status;
    std::optional<std::int64_t> score, level, frames;
    std::string reason;
    std::string submitted;
    std::optional<std::string> verified;
    int rules = 0;
    std::string verifiedBy;
    int attempts = 0;
    bool live = false;
    std::string liveReason;          // why a verified run is not live
    std::optional<std::string> day;  // the day of its ticket, YYYY-MM-DD
    bool ofTheDay = false;           // it counts on that day's board
    std::string dayReason;           // why a run of a day does not count on its board
};
std::optional<RunView> findRun(pqxx::connection_base& db, std::int64_t id);
std::optional<std::string> runDemo(pqxx::connection_base& db, std::int64_t id);

struct BoardEntry {
    std::int64_t rank = 0, id = 0;
    std::string name;
    std::int64_t score = 0, level = 0;
    std::string date;
    bool live = false;
    std::string liveReason;
    std::optional<std::string> day;
    bool ofTheDay = false;
};
// Verified runs (only the live ones when `liveOnly`), a name's best once, best first, a tie to
// the earlier run.
std::vector<BoardEntry> bestRuns(pqxx::connection_base& db, int limit, bool liveOnly);

// The board of one day (YYYY-MM-DD, already checked; nothing: the store's today): the runs
// that count for it, best first.
struct DayBoard {
    std::string day;
    std::vector<BoardEntry> runs;
};
DayBoard dayRuns(pqxx::connection_base& db, const std::optional<std::string>& day, int limit);

// The days whose state was made, newest first, with how many runs count for each and the best.
struct DaySummary {
    std::string day;
    std::int64_t runs = 0;
    std::optional<std::int64_t> best;
};
struct DayList {
    std::string today;
    std::vector<DaySummary> days;
};
DayList listDays(pqxx::connection_base& db, int limit);

struct WorkerView {
    std::string id;
    int rules = 0;
    double secondsSinceSeen = 0;
    std::optional<std::int64_t> run;
};
struct QueueState {
    std::int64_t queued = 0, verifying = 0, verified = 0, rejected = 0, failed = 0;
    std::vector<WorkerView> workers;  // those seen in the last minute
};
QueueState queueState(pqxx::connection_base& db);

// ---- The workers' side ---------------------------------------------------------------------

struct Lease {
    std::int64_t id = 0;
    std::int64_t seq = 0;  // this claim's number: only its holder may write the result
    std::string demo;
    std::optional<std::int64_t> claim;
    int attempts = 0;  // this one included
};
// Claims the oldest run of `rules` that is queued or whose lease ran out, for `leaseSeconds`.
// A run whose lease ran out after `maxAttempts` claims is marked failed instead.
std::optional<Lease> claimRun(pqxx::connection_base& db, const std::string& worker, int rules,
                              double leaseSeconds, int maxAttempts);
// False when the lease is no longer this claim's.
bool renewLease(pqxx::connection_base& db, const Lease& lease, double leaseSeconds);

// What a run's demo says of how it was played, and how long its game lasted.
struct LiveFacts {
    std::optional<std::int64_t> ticket;
    std::uint32_t randomState = 0;  // the state the demo's game starts from
    std::optional<int> speedPercent;
    double gameSeconds = 0;  // the game's virtual length, from its demo's start to game over
};

struct Verdict {
    enum class Kind { Verified, Rejected } kind = Kind::Verified;
    std::int64_t score = 0, level = 0;
    std::uint64_t frames = 0;
    std::string reason;
    LiveFacts live;
};
// Writes the result; false (and nothing written) when the lease is no longer this claim's.
bool finishRun(pqxx::connection_base& db, const Lease& lease, const std::string& worker, int rules,
               const Verdict& verdict);
// The replay broke down (the child crashed, a limit was reached): the run goes back to the
// queue, or after `maxAttempts` is marked failed with `reason`. False when the lease is no
// longer this claim's.
bool giveBack(pqxx::connection_base& db, const Lease& lease, const std::string& reason,
              int maxAttempts);

// A worker says it is alive, which run it holds, and which rules it verifies.
void workerSeen(pqxx::connection_base& db, const std::string& worker, int rules,
                std::optional<std::int64_t> run);
void workerGone(pqxx::connection_base& db, const std::string& worker);

}  // namespace kv::board
