#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "board/client_outbox.h"

namespace kv::board {

// Which board the game sends to, as whom, and where the player's files are: the outbox and
// the tokens are in `dataDir` ($XDG_DATA_HOME/kelvotrane).
struct BoardLink {
    std::string url;   // empty: no board
    std::string name;  // empty: none set yet; the runs wait
    std::string dataDir;
    std::string outboxDir() const { return dataDir + "/outbox"; }
    std::string tokensPath() const { return dataDir + "/board-tokens"; }
};

// The secret a name's runs are sent with, one per board and name, kept in a file of mode 0600
// that nothing prints. The client makes it before the name's first run, so that a first run
// whose answer was lost still holds the name when it is sent again.
struct PlayerToken {
    std::string secret;
    bool confirmed = false;  // a board has taken a run with it
};
std::optional<PlayerToken> findToken(const std::string& path, const std::string& url,
                                     const std::string& name);
// 0 or the errno.
int saveToken(const std::string& path, const std::string& url, const std::string& name,
              const PlayerToken& token);
// 32 random bytes, URL-safe base64; empty when the system gave none.
std::string makeToken();

// A ticket of the board: the random state the game now starting is to start from.
struct Ticket {
    std::int64_t id = 0;
    std::uint32_t random = 0;
    std::optional<std::string> day;  // YYYY-MM-DD: the ticket of the board's day's run
    bool attempt = false;            // the name's first of that day: it counts for the day
};
// Asks the board for a ticket (of its day's run when `ofToday`), waiting at most `timeoutMs`;
// nothing when no name is set, the board is away or slow, or its answer does not read: the
// game then starts as it would have.
std::optional<Ticket> takeTicket(const BoardLink& link, long timeoutMs, bool ofToday = false);

struct RetryPolicy {
    double firstSeconds = 5;       // after the first failure
    double longestSeconds = 3600;  // the wait doubles up to this
};

// What a send made of its entry, with the line for the user.
struct SendOutcome {
    enum class Kind { Sent, Refused, Retry, NoName, Stopped };
    Kind kind = Kind::Retry;
    std::string line;
    std::string status;  // the board's status of a run sent (queued, verified, ...)
};

// Sends one entry to the board and writes what came of it into its file: sent with its run's
// id, refused for good with the board's reason, or waiting with its next try. Call it under
// the outbox's lock.
SendOutcome sendEntry(const BoardLink& link, const Outbox& outbox, OutboxEntry& entry,
                      const RetryPolicy& retry, const std::atomic<bool>* stop = nullptr);

// A thread that sends the outbox: at its start whatever earlier runs left waiting, then each
// entry dropped in, then the ones that failed, each after its wait. The game's thread only
// writes the entry and wakes it.
class OutboxSender {
  public:
    // `say` gets each line for the user, from the sender's thread.
    OutboxSender(BoardLink link, std::function<void(const std::string&)> say,
                 RetryPolicy retry = {});
    ~OutboxSender();
    OutboxSender(const OutboxSender&) = delete;
    OutboxSender& operator=(const OutboxSender&) = delete;

    // Puts a kept game in the outbox and wakes the sender; false (said) when it could not.
    bool put(OutboxEntry entry);
    // Lets the sends that are due end, for at most `grace`, then stops: what was not sent
    // waits in the outbox for the next start.
    void finish(std::chrono::milliseconds grace);
    // How many sends ended (sent, refused or failed), for tests.
    int sends() const { return sends_.load(); }

  private:
    void run();
    // One pass over the entries that are due; the moment of the next one due, if any.
    std::optional<std::int64_t> pass();

    BoardLink link_;
    Outbox outbox_;
    std::function<void(const std::string&)> say_;
    RetryPolicy retry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = true;
    bool finishing_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> sends_{0};
    // A board that did not answer is away for every entry: none is sent before this moment,
    // and it is said once until a send gets through.
    std::int64_t holdUntil_ = 0;
    bool awaySaid_ = false;
    std::thread thread_;
};

}  // namespace kv::board
