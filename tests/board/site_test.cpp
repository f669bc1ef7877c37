// The pages beside the API: the board's own at /, the game's built page under /play/ from its
// folder and from nothing else, and a player's runs for the board page.
#include "board/static_site.h"
#include "board_fixture.h"

namespace kv::board::testing {
namespace {

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next line runs.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a small copy of the source tree under a temporary folder: a game page in build-web/site,
// and next to it the things that must not be served.
class Site : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array, not a pointer to a literal, since mkdtemp writes the real name over the X's.
        char name[] = "/tmp/kvsite-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        site_ = root_ / "build-web" / "site";
        fs::create_directories(site_ / "sub");
        write(site_ / "index.html", "<!doctype html>the game");
        write(site_ / "sw.js", "// worker");
        // The length is given because the text starts with a zero byte; without it the string
        // would end there and be empty.
        write(site_ / "kelvotrane.wasm", std::string("\0asm", 4));
        write(site_ / ".secret", "hidden");
        write(site_ / "sub" / "inner.js", "inner");
        write(root_ / "outside.txt", "outside");
        // The name looks like a script of the page, but the link's target lies outside the site
        // folder.
        fs::create_symlink(root_ / "outside.txt", site_ / "link.js");
        emptyStore();
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_, site_;
};

TEST_F(Site, FoundWhereTheBuildPutsItOrWhereTold) {
    // The arguments are the folder told, the program's own path and a fallback. With nothing told,
    // the page is found from the program's path: from build-gcc up to the root and down into
    // build-web/site.
    EXPECT_EQ(findGameSite({}, root_ / "build-gcc" / "kelvotrane-board", "/nowhere"), site_);
    EXPECT_EQ(findGameSite({}, "/nowhere/bin/kelvotrane-board", site_), site_);
    EXPECT_EQ(findGameSite(site_, "/nowhere/bin/kelvotrane-board", "/nowhere"), site_);
    // Told where, it looks nowhere else.
    EXPECT_EQ(findGameSite(root_, root_ / "build-gcc" / "kelvotrane-board", site_), fs::path());
    // An empty path means that no page was found.
    EXPECT_EQ(findGameSite({}, "/nowhere/bin/kelvotrane-board", "/nowhere"), fs::path());
}

TEST_F(Site, ServesThePagesFilesAndNothingElse) {
    FrontSetup setup = openFront();
    setup.gameSite = site_.string();
    RunningFront front(setup);
    httplib::Client c = front.client();

    // A request without an answer gives status 0, which matches no expected status, so the check
    // fails instead of reading a missing result.
    const auto get = [&](const std::string& path) {
        const httplib::Result r = c.Get(path);
        return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
    };
    EXPECT_EQ(get("/play/"), std::make_pair(200, std::string("<!doctype html>the game")));
    EXPECT_EQ(get("/play/index.html").first, 200);
    const httplib::Result wasm = c.Get("/play/kelvotrane.wasm");
    ASSERT_TRUE(wasm);
    // Browsers compile a module while it is still loading only if it comes with this type.
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm->body.size(), 4u);
    const httplib::Result moved = c.Get("/play");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    // The slash at the end matters: without it the page's relative links would resolve against /
    // instead of /play/.
    EXPECT_EQ(moved->get_header_value("Location"), "/play/");

    // A link, a file of a folder within, a dot file, a climb out in every spelling: not found.
    for (const char* path :
         {"/play/link.js", "/play/sub/inner.js", "/play/sub", "/play/.secret",
          "/play/../outside.txt", "/play/%2e%2e/outside.txt", "/play/..%2foutside.txt",
          "/play/%2e%2e%2foutside.txt", "/play//etc/passwd", "/play/index.html%00.js"})
        EXPECT_EQ(get(path).first, 404) << path;

    // The board's own page, built into the program, and the game's letters for it.
    const httplib::Result board = c.Get("/");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    EXPECT_NE(board->body.find("board.js"), std::string::npos);
    EXPECT_EQ(board->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(get("/board.js").first, 200);
    EXPECT_EQ(get("/board.css").first, 200);
    const json font = getJson(c, "/font.json");
    EXPECT_EQ(font["glyphs"]["A"].size(), 8u);

    // A file the page's build adds while the board runs is found once the folder is listed
    // again.
    EXPECT_EQ(get("/play/late.js").first, 404);
    write(site_ / "late.js", "late");
    // Has to outlast the time for which a listing of the folder is kept. The request before the
    // write saw the folder without the file, so an answer from that listing would still be 404.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(get("/play/late.js"), std::make_pair(200, std::string("late")));
}

TEST_F(Site, NoPageBuiltIsSaidUnderPlay) {
    // Default setup, with no game page named. The answer under /play/ then tells how to build one,
    // while the board's own page works without it.
    RunningFront front;
    httplib::Client c = front.client();
    const httplib::Result r = c.Get("/play/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_NE(r->body.find("make web"), std::string::npos);
    EXPECT_EQ(c.Get("/")->status, 200);
}

TEST_F(Site, APlayersRunsNewestFirst) {
    RunningFront front;
    httplib::Client c = front.client();
    const Posted first = postRun(c, idleDemo(100), "cat");
    ASSERT_EQ(first.status, 202) << first.body.dump();
    // The first run under a name returns its token, and a later run under that name has to send
    // it.
    const Posted second = postRun(c, idleDemo(101), "cat", first.body["token"]);
    ASSERT_EQ(second.status, 202) << second.body.dump();
    // Another player's run, posted last: it would come first in the list below if names were not
    // kept apart.
    ASSERT_EQ(postRun(c, idleDemo(102), "dog").status, 202);

    const json runs = getJson(c, "/api/runs?name=cat");
    ASSERT_EQ(runs["runs"].size(), 2u) << runs.dump();
    EXPECT_EQ(runs["runs"][0]["id"], second.body["id"]);
    EXPECT_EQ(runs["runs"][0]["status"], "queued");
    EXPECT_EQ(runs["runs"][1]["id"], first.body["id"]);
    EXPECT_EQ(getJson(c, "/api/runs?name=cat&limit=1")["runs"].size(), 1u);
    // An unknown name is an empty list, not an error.
    EXPECT_EQ(getJson(c, "/api/runs?name=nobody")["runs"].size(), 0u);
    // A name with characters a query must escape.
    int status = 0;
    // Decoded, the name is a&b=c. Taken apart at the & or the = it would be another query; as a
    // name it is valid and merely has no runs.
    getJson(c, "/api/runs?name=a%26b%3Dc", &status);
    EXPECT_EQ(status, 200);
    // In order: no name, an empty one, one of 13 characters, a limit of 0 and a limit that is no
    // number.
    for (const char* bad : {"/api/runs", "/api/runs?name=", "/api/runs?name=thirteen-long",
                            "/api/runs?name=cat&limit=0", "/api/runs?name=cat&limit=x"}) {
        const json error = getJson(c, bad, &status);
        EXPECT_EQ(status, 400) << bad;
        EXPECT_TRUE(error.contains("error")) << bad;
    }
}

}  // namespace
}  // namespace kv::board::testing
