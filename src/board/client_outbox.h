#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::board {

// A run on its way to the board, one file in the outbox:
//   kelvotrane-outbox 1
//   state waiting            (waiting, sent or refused)
//   claim 4079               (the score the game kept; none for a demo sent by hand)
//   kept 2026-12-21-093136-4079.txt   (its demo's name in the table of the best)
//   tries 2
//   next 1767225600          (the earliest next try, in seconds since 1970)
//   run 12                   (the board's id, once sent)
//   board http://127.0.0.1:8080
//   note the board cannot be reached (Connection refused)
//   demo
//   ...the demo, to the end of the file (dropped once sent)
struct OutboxEntry {
    enum class State { Waiting, Sent, Refused };
    std::string file;  // its name in the outbox
    State state = State::Waiting;
    std::optional<std::int64_t> claim;
    std::string kept;
    int tries = 0;
    std::int64_t nextTry = 0;
    std::int64_t run = 0;
    std::string board;
    std::string note;  // the last failure, or why the board refused it; one line
    std::string demo;
};

const char* stateName(OutboxEntry::State state);

std::string formatOutboxEntry(const OutboxEntry& entry);
// Nothing when the text is not an entry (a file of something else, or cut short).
std::optional<OutboxEntry> parseOutboxEntry(const std::string& text);

// Written to a temporary beside `path`, flushed and renamed over it with the mode `mode`: the
// file is whole or not there. 0 or the errno.
int writeFileWhole(const std::string& path, const std::string& text, unsigned mode);
// The whole of a plain file of at most 8 MB (an outbox entry, a demo to send); 0 or the errno.
int readFileWhole(const std::string& path, std::string& text);
// The folder and its parents (mode 0700 for the ones made); 0 or the errno.
int makeFolder(const std::string& path);

// The folder of runs waiting for the board, $XDG_DATA_HOME/kelvotrane/outbox. Entries are
// written whole; one program at a time sends from it, under the flock of its `.lock`.
class Outbox {
  public:
    explicit Outbox(std::string dir) : dir_(std::move(dir)) {}
    const std::string& dir() const { return dir_; }

    // Puts a new entry in, under a name of its own (entry.file is set); 0 or the errno.
    int put(OutboxEntry& entry) const;
    // Writes the entry over its file; 0 or the errno.
    int update(const OutboxEntry& entry) const;
    // Every entry, in the order of their names (kept games by date).
    std::vector<OutboxEntry> entries() const;

  private:
    std::string dir_;
};

// The flock of an outbox's `.lock`, held while its entries are sent.
class OutboxLock {
  public:
    // `wait`: block until it is free (up to ten seconds); else take it only if free now.
    OutboxLock(const Outbox& outbox, bool wait);
    ~OutboxLock();
    OutboxLock(const OutboxLock&) = delete;
    OutboxLock& operator=(const OutboxLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace kv::board
