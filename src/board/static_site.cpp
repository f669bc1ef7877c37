/*
 * Serves the board's own page, its font and the game's built page through routes on one httplib
 * server. The board's files and the font answer from memory; a name under /play/ goes through
 * gameFile, which looks it up in a table that list fills from the site folder, and the file found
 * is read from disk for each request. The table is shared by the server's threads, so it is used
 * only under the mutex. The /play/ route keeps a pointer to its StaticSite, which must therefore
 * outlive the server's use of that route.
 */
#include "board/static_site.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "board/board_page.h"
#include "machine/font.h"

namespace kv::board {

namespace fs = std::filesystem;

namespace {

// An empty folder is refused first, since joining a name to it would look in the working
// directory. With the error code, a folder that cannot be read counts as one without the page
// instead of throwing.
bool holdsPage(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_regular_file(folder / "index.html", error) &&
           fs::is_regular_file(folder / "sw.js", error);
}

// Names a request may ask for: what the page's build writes, nothing that could climb out.
bool plainName(const std::string& name) {
    // The leading dot rules out "." and ".." as well as hidden files.
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 may be. A
    // slash or backslash fails the test.
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// Compares whole endings, so data.json is not taken for a script: its last three characters are
// "son", not ".js".
std::string typeOf(const std::string& name) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},         {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},           {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},         {".png", "image/png"},
        {".webmanifest", "application/manifest+json"}, {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [ending, type] : types) {
        const std::string_view e(ending);
        if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            return type;
    }
    return "application/octet-stream";
}

// Every file names its build (page.js?v=BUILD) but the page and its service worker, which
// must be asked for afresh: the browser checks each with the server before using it.
void common(httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    // The browser then holds to the type sent, so a new kind of file in the build needs its ending
    // in typeOf.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "same-origin");
}

// The game's 8 x 8 glyphs, for the board page's pixel lettering: a row of bits a byte.
std::string fontJson() {
    // Each key is a single byte and dump throws on text that is not UTF-8, so the glyph range must
    // stay within ASCII.
    nlohmann::json glyphs = nlohmann::json::object();
    for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
        nlohmann::json rows = nlohmann::json::array();
        for (const std::uint8_t row : kFont[c - kFirstGlyph]) rows.push_back(row);
        glyphs[std::string(1, static_cast<char>(c))] = rows;
    }
    return nlohmann::json{{"first", kFirstGlyph}, {"glyphs", glyphs}}.dump();
}

}  // namespace

// A chosen folder without the page gives an empty path and no fallback to the others. A program at
// /x/build/kelvotrane-board looks in /x/build-web/site.
fs::path findGameSite(const fs::path& chosen, const fs::path& program, const fs::path& installed) {
    if (!chosen.empty()) return holdsPage(chosen) ? chosen : fs::path{};
    // build-gcc/kelvotrane-board, build/kelvotrane-board: the page's build is build-web/site.
    const fs::path built = program.parent_path().parent_path() / "build-web" / "site";
    if (holdsPage(built)) return built;
    if (holdsPage(installed)) return installed;
    return {};
}

StaticSite::StaticSite(fs::path gameSite) : site_(std::move(gameSite)) {}

// The caller holds mutex_. A folder that cannot be opened leaves the table empty.
void StaticSite::list() {
    files_.clear();
    std::error_code error;
    for (fs::directory_iterator it(site_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The entry itself, not what a link points to: a link is not served.
        const fs::file_status status = it->symlink_status(error);
        // An error ends the pass; names found before it stay listed.
        if (error) break;
        if (fs::is_regular_file(status) && plainName(name)) files_[name] = it->path();
    }
    // Stamped even after an error, so a failing folder is not read again for each request.
    listed_ = std::chrono::steady_clock::now();
    everListed_ = true;
}

// Returns a copy of the path, usable after the lock is gone. A name in the table is answered
// without a look at the disk, so the file may have vanished since.
std::optional<fs::path> StaticSite::gameFile(const std::string& name) {
    if (site_.empty() || !plainName(name)) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto found = files_.find(name);
    // A missing name 1 s after the last listing is refused at once; after 3 s the folder is read
    // again first.
    if (found == files_.end() &&
        (!everListed_ || std::chrono::steady_clock::now() - listed_ > std::chrono::seconds(2))) {
        list();
        found = files_.find(name);
    }
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

void StaticSite::install(httplib::Server& server) {
    for (int i = 0; i < kBoardPageFiles; ++i) {
        // The handler keeps a reference to this element, not a copy, so kBoardPage must last as
        // long as the server.
        const PageFile& f = kBoardPage[i];
        const std::string path = f.name == "index.html" ? "/" : "/" + std::string(f.name);
        server.Get(path, [&f](const httplib::Request&, httplib::Response& res) {
            common(res);
            if (f.name == "index.html")
                res.set_header("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data:; object-src 'none'");
            res.set_content(std::string(f.body), std::string(f.type));
        });
    }
    // The JSON is built once, here, and the handler owns its copy.
    server.Get("/font.json", [font = fontJson()](const httplib::Request&, httplib::Response& res) {
        common(res);
        res.set_content(font, "application/json");
    });
    // Without the final slash the browser would resolve the page's relative names against /
    // instead of /play/.
    server.Get("/play", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/play/", 301);
    });
    server.Get(
        R"(/play/([A-Za-z0-9._-]*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string name = req.matches[1];
            if (name.empty()) name = "index.html";
            const std::optional<fs::path> file = gameFile(name);
            std::ifstream in;
            if (file) in.open(*file, std::ios::binary);
            // Covers both a name not listed and a listed file that no longer opens.
            if (!in.is_open()) {
                res.status = 404;
                res.set_content(site_.empty() ? "The game's page is not built: make web builds it."
                                              : "No such file of the game's page.",
                                "text/plain; charset=utf-8");
                return;
            }
            std::ostringstream body;
            body << in.rdbuf();
            common(res);
            res.set_content(body.str(), typeOf(name));
        });
}

}  // namespace kv::board
