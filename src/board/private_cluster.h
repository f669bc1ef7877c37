#pragma once
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kv::board {

// A failure of the private cluster, in one line that says what to do.
struct ClusterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A PostgreSQL cluster of the board's own in `folder`: its files in folder/cluster, its log in
// folder/postgres.log, and no TCP port: it listens only on a socket in folder/socket, a folder
// only its owner can enter (so trusting the socket's peers trusts that owner alone). Made by
// initdb on the first start. Run by root, it runs under the system's postgres account.
class PrivateCluster {
  public:
    struct Options {
        bool durable = true;  // false: no fsync, for tests that throw the cluster away
    };
    PrivateCluster(std::filesystem::path folder, Options options);
    explicit PrivateCluster(std::filesystem::path folder) : PrivateCluster(std::move(folder), {}) {}
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    // Makes the cluster if there is none, starts it and waits until it takes connections.
    // Throws ClusterError.
    void start();
    // A fast shutdown (sessions cut, nothing committed lost); waits for it.
    void stop();
    bool running() const { return pid_ > 0; }

    // How to connect to the cluster of `folder`, whoever started it.
    static std::string connectionFor(const std::filesystem::path& folder);
    std::string connection() const { return connectionFor(folder_); }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    Options options_;
    pid_t pid_ = -1;
};

// The PostgreSQL programs' folder: Debian's for version 15, else the newest installed.
std::filesystem::path postgresPrograms();

// A conninfo value in quotes, its quotes and backslashes escaped.
std::string conninfoQuoted(const std::string& value);

}  // namespace kv::board
