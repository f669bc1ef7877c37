#pragma once
#include <functional>
#include <memory>
#include <string>

namespace kv::board {

struct FrontSetup {
    std::string database;  // a libpq connection string or postgresql:// URI
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port (see Front::port)
    std::size_t bodyLimit = std::size_t{1} << 20;
    int connections = 512;  // served at once; idle ones time out after `idleSeconds`
    int idleSeconds = 5;    // an idle connection, or one whose next bytes are that late
    int storeConnections = 16;
    double requestsPerSecond = 20, requestBurst = 40;        // per address, every request
    double submissionsPerMinute = 30, submissionBurst = 30;  // per address
    double nameSubmissionsPerMinute = 12, nameBurst = 12;    // per name
    std::string tlsCert, tlsKey;                             // both: HTTPS
    std::string gameSite;  // the game's built page, served under /play/; empty: none
    std::function<void(const std::string&)> log;  // one line each; never a token
};

// The HTTP front of the board: the API on one port, its store reached through a small pool of
// connections, and a 503 while the store is away.
class Front {
  public:
    explicit Front(FrontSetup setup);
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;
    // Binds; false (with a line in the log) when the address is taken or not this machine's.
    bool bind();
    int port() const;
    // Serves until stop().
    void serve();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv::board
