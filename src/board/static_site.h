#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace kv::board {

// Where the game's built page is: `chosen` (--site) when given; else where the build puts it
// beside the program (build*/kelvotrane-board and build-web/site) or where it is installed
// (`installed`). Empty when none of them holds the page.
std::filesystem::path findGameSite(const std::filesystem::path& chosen,
                                   const std::filesystem::path& program,
                                   const std::filesystem::path& installed);

// The pages beside the API, from one origin: the board's own page at / (built into the
// program) and the game's page under /play/. A request's path never becomes a path on disk:
// it names one of the site folder's plain files (no folders, no symbolic links, no names
// starting with a dot), listed when the site is first asked for and listed again, at most
// every two seconds, when a name is not among them (a page built while the board runs).
class StaticSite {
  public:
    explicit StaticSite(std::filesystem::path gameSite);
    // Adds the routes of the pages to `server`.
    void install(httplib::Server& server);
    // The file of the game's page a name under /play/ stands for, if any.
    std::optional<std::filesystem::path> gameFile(const std::string& name);

  private:
    void list();

    std::filesystem::path site_;
    std::mutex mutex_;
    std::map<std::string, std::filesystem::path> files_;
    std::chrono::steady_clock::time_point listed_{};
    bool everListed_ = false;
};

}  // namespace kv::board
