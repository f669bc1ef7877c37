#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/verifier.h"

namespace kv::board {

struct WorkerSetup {
    std::string database;  // a libpq connection string or postgresql:// URI
    std::string name;      // the workers' names begin with it; empty: host:pid
    VerifierSetup verifier;
    int rules = 0;             // the rules version verified and claimed; 0: this game's
    double leaseSeconds = 10;  // a claim lasts this long unless renewed (every third of it)
    double pollSeconds = 2;    // a look at the queue at least this often, notified or not
    int maxAttempts = 3;       // claims of a run whose replays broke down, before it fails
    std::function<void(const std::string&)> log;  // one line each; never a token
};

// Verification workers, a thread each: claim a run, replay it in a child process while
// renewing the lease, write the result if the lease is still theirs.
class Workers {
  public:
    Workers(WorkerSetup setup, int count);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Each finishes the run it holds (a lease is never left to run out) and ends.
    void stop();
    std::int64_t finished() const { return finished_.load(); }

  private:
    void run(int index);
    bool pause(double seconds);  // false once stopping

    WorkerSetup setup_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> finished_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> threads_;
};

}  // namespace kv::board
