/*
 * Checks that a game kept out of a longer run replays alone to the same end, and that the folder
 * of best scores holds up under ties, damage, faults and rival processes. Scripted players drive
 * runs inside the test process while a GameKeeper hands over a demo for each finished game and an
 * observer copies the state at the game over; replaying the demo must give an equal copy. The
 * score folder is tried first through ScoreFolder in a scratch folder, then through the game
 * binary, which an environment variable points at the same place.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/state_json.h"
#include "autopilot.h"
#include "machine/program.h"
#include "process_fixture.h"
#include "records/demo_file.h"
#include "records/game_keeper.h"
#include "records/score_folder.h"
#include "records/score_table.h"
#include "testing/scripted_run.h"

namespace kv {
namespace {

// Goes both to the keeper and to the run it watches. A replay starts from the clock written in the
// demo, so if the two differed, the replay would begin at another time than the game did.
constexpr double kClock = 36000;

// What a game over shows: the whole state, the picture, the clock and the generator.
struct GameOverMoment {
    std::string state;
    Framebuffer pixels{};
    VirtualNs now = 0;
    std::uint64_t frame = 0;
    std::uint32_t random = 0;
};

// Copies the moment of each game over, in order, so that seen[k] belongs to game k of the run. The
// values are copied inside the callback because the game and the machine are shared by the whole
// run and change as soon as play goes on.
class GameOvers final : public RunObserver {
  public:
    void gameEnded() override {
        const Machine& m = machine();
        seen.push_back({stateJson(game), m.pixels, m.now, m.frame, m.randomState});
    }
    std::vector<GameOverMoment> seen;
};

// The rule-based player, who presses a second key with each one after a game over: when it
// is the key that restarts, the second is still waiting to be read by the next title.
class EagerPlayer final : public InputScript {
  public:
    explicit EagerPlayer(int games) : player_(games) {}
    // While a second key is waiting, the answer is the moment of the last call, which has already
    // come, so the extra key is due at once and not when the inner player next wants to press.
    VirtualNs nextPressAt() const override { return extra_ ? lastNow_ : player_.nextPressAt(); }
    std::optional<Press> takeDuePress(VirtualNs now) override {
        lastNow_ = now;
        // The exchange hands the extra key over and empties the slot in one step. Returning here
        // also skips the code that sets an extra key, so one extra does not bring on another.
        if (extra_) return std::exchange(extra_, std::nullopt);
        const std::optional<Press> press = player_.takeDuePress(now);
        // Set only when the inner player really pressed and a game over is showing; during play
        // the presses pass through unchanged.
        if (press && game.gameOverColor > 0) extra_ = Press::typed('x');
        return press;
    }
    // Passed on because the wrapped player is not itself the run's input script: without this it
    // would not hear of the frame waits.
    void frameWaitBegins(std::uint64_t frame, VirtualNs now) override {
        player_.frameWaitBegins(frame, now);
    }

  private:
    Autoplayer player_;
    std::optional<Press> extra_;
    VirtualNs lastNow_ = 0;
};

// One run seen from two sides: kept[k] is what the keeper made of game k and overs[k] is what the
// observer copied at its end, so the tests compare them by index.
struct PlayedRun {
    std::vector<KeptGame> kept;
    std::vector<GameOverMoment> overs;
    std::string demo;  // of the whole run, as --record writes it
};

// Plays a whole run in this process with the keeper and the observer watching it together. The
// player, keeper and observer are locals handed over by pointer, so they have to outlive
// runScripted. A run that ends badly is reported as a test failure, but what was gathered is still
// returned, which is why callers check the counts first.
PlayedRun playGames(int games) {
    PlayedRun played;
    EagerPlayer player(games);
    GameKeeper keeper(kClock, GameStart{},
                      [&](const KeptGame& kept) { played.kept.push_back(kept); });
    GameOvers overs;
    ScriptedRun run;
    run.dataDir = KV_DATA_DIR;
    run.inputs = &player;
    run.record = true;
    run.clockSeconds = kClock;
    // An upper limit on the frames, so that a player who gets stuck cannot keep the test running
    // for good.
    run.frames = 200000;
    run.observers = {&keeper, &overs};
    const RunResult result = runScripted(run);
    EXPECT_EQ(result.outcome.status, 0) << result.outcome.message;
    played.overs = overs.seen;
    played.demo = result.demo;
    return played;
}

// Three games of one run, played once for the whole file.
const PlayedRun& threeGames() {
    // Played at the first call and shared by the later ones. A failure inside playGames is
    // therefore reported under whichever test asks first.
    static const PlayedRun played = playGames(3);
    return played;
}

// Plays one demo from its own clock and start and returns the moment of its game over. A demo
// without a start begins from a default GameStart. Nothing is returned unless exactly one game
// ended: none means the replay drifted away from the game, and two means the demo ran on into the
// next one.
std::optional<GameOverMoment> replayToGameOver(const std::string& demoText) {
    const Demo demo = parseDemo(demoText);
    GameOvers overs;
    ScriptedRun run;
    run.dataDir = KV_DATA_DIR;
    run.presses = demo.presses;
    run.clockSeconds = demo.clockSeconds;
    run.start = demo.start.value_or(GameStart{});
    run.observers = {&overs};
    const RunResult result = runScripted(run);
    EXPECT_EQ(result.outcome.status, 0) << result.outcome.message;
    if (overs.seen.size() != 1) return std::nullopt;
    return overs.seen[0];
}

TEST(KeptGamesTest, EachGameOfARunReplaysAloneToItsGameOverPictureAndState) {
    const PlayedRun& run = threeGames();
    ASSERT_EQ(run.kept.size(), 3u);
    ASSERT_EQ(run.overs.size(), 3u);
    // Shows that the run really held the hard case. Without it the test could pass on games where
    // no key was pending at the restart.
    bool keyCarriedOver = false;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("game " + std::to_string(k + 1));
        const KeptGame& kept = run.kept[k];
        const Demo demo = parseDemo(kept.demo);
        // The first game begins where the run begins and needs no start; the later ones have to
        // carry the state they were entered with.
        EXPECT_EQ(demo.start.has_value(), k > 0) << "the first game is a demo as --record writes";
        const GameStart start = demo.start.value_or(GameStart{});
        for (const ScriptedPress& p : demo.presses)
            if (k > 0 && p.at == start.at) keyCarriedOver = true;
        const std::optional<GameOverMoment> replayed = replayToGameOver(kept.demo);
        ASSERT_TRUE(replayed.has_value()) << "one game over in the replay";
        const GameOverMoment& played = run.overs[k];
        EXPECT_EQ(replayed->state, played.state);
        EXPECT_TRUE(replayed->pixels == played.pixels) << "the picture at the game over";
        EXPECT_EQ(replayed->now, played.now);
        EXPECT_EQ(replayed->frame, played.frame);
        EXPECT_EQ(replayed->random, played.random);
        // The frame counter runs on through the whole run, while a kept game counts its own
        // frames. With 500 frames before it and its game over at frame 1700, a game has 1200.
        EXPECT_EQ(kept.frames, played.frame - start.framesBefore);
        EXPECT_NE(played.state.find("\"score\":" + std::to_string(std::llround(kept.score))),
                  std::string::npos);
    }
    EXPECT_TRUE(keyCarriedOver) << "a key pressed after the restart's key reaches the next title";
}

// Presses of every kind at random moments, through the sequences too, so that games end with
// presses pending and the melt reads keys. F1 and Escape would end the run: left out.
class RandomPlayer final : public InputScript {
  public:
    // The seed fixes the whole series of keys and gaps, so a failing seed fails the same way
    // again.
    explicit RandomPlayer(std::uint64_t seed) : rng_(seed) {}
    VirtualNs nextPressAt() const override { return due_; }
    std::optional<Press> takeDuePress(VirtualNs now) override {
        if (due_ > now) return std::nullopt;
        // The next press comes 1 to 80,000,001 ns after this one. The added 1 keeps it strictly
        // later than now; without it a gap of 0 would make a second press due at the same moment.
        due_ = now + 1 + std::uniform_int_distribution<VirtualNs>(0, 80'000'000)(rng_);
        using K = Press::Key;
        // Eight entries drawn with equal chance. Down stands twice and so comes up in two draws of
        // eight.
        static constexpr Press kKeys[] = {
            Press::of(K::Left),  Press::of(K::Right), Press::of(K::Down), Press::of(K::Down),
            Press::of(K::Space), Press::of(K::Enter), Press::typed('a'),  Press::extended(0x48)};
        return kKeys[std::uniform_int_distribution<int>(0, 7)(rng_)];
    }

  private:
    std::mt19937_64 rng_;
    VirtualNs due_ = 0;
};

// Ends the run as the game after the last one wanted begins its play.
class GamesLimit final : public RunObserver {
  public:
    explicit GamesLimit(std::size_t games) : games_(games) {}
    void gameEnded() override { ++ended_; }
    // The throw waits for a frame to begin instead of coming from gameEnded, so the observers have
    // all been told of the last game over before the run stops. The test expects status 0 from a
    // run ended this way.
    void frameBegins(std::uint64_t) override {
        if (ended_ >= games_) throw TerminateSignal{};
    }

  private:
    std::size_t games_;
    std::size_t ended_ = 0;
};

TEST(KeptGamesTest, GamesOfRandomPressesReplayAloneToTheirGameOver) {
    // Each seed is a run of its own with new observers, so the indexes of kept and overs.seen both
    // start from 0 again.
    for (std::uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomPlayer player(seed);
        std::vector<KeptGame> kept;
        GameKeeper keeper(kClock, GameStart{}, [&](const KeptGame& g) { kept.push_back(g); });
        GameOvers overs;
        GamesLimit limit(3);
        ScriptedRun run;
        run.dataDir = KV_DATA_DIR;
        run.inputs = &player;
        run.clockSeconds = kClock;
        run.frames = 100000;
        // The limit ends the run after three games; the keeper and the copier have to be in the
        // same run for their lists to match by index.
        run.observers = {&keeper, &overs, &limit};
        ASSERT_EQ(runScripted(run).outcome.status, 0);
        ASSERT_EQ(kept.size(), 3u);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            SCOPED_TRACE("game " + std::to_string(k + 1));
            const std::optional<GameOverMoment> replayed = replayToGameOver(kept[k].demo);
            ASSERT_TRUE(replayed.has_value());
            EXPECT_EQ(replayed->state, overs.seen[k].state);
            EXPECT_TRUE(replayed->pixels == overs.seen[k].pixels);
            EXPECT_EQ(replayed->now, overs.seen[k].now);
        }
    }
}

class ScoreFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X in place, so it needs a string it may
        // change, not a constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-kept-XXXXXX").string();
        scratch_ = ::mkdtemp(pattern.data());
        // Only named here, not made. Some tests need ScoreFolder to make it, and others put a
        // plain file in its place.
        dir_ = scratch_ + "/kelvotrane";
    }
    void TearDown() override {
        // One test takes the write permission from the scratch folder. It has to be given back
        // first, or a user other than root could not delete what is inside.
        std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(scratch_);
    }

    // Gives a new ScoreFolder on the same path at each call, so nothing remembered in an earlier
    // one can help a later one. The lines they say pile up in said_ until the test clears it.
    ScoreFolder folder() {
        return ScoreFolder(dir_, [this](const std::string& line) { said_.push_back(line); });
    }
    // The score is also the time of the demo's single press, so games with different scores have
    // different demo texts. That lets a test tell whether a table line points at the demo of its
    // own game.
    static KeptGame gameOf(int score) {
        return {static_cast<double>(score), 2, 1000,
                "kelvotrane-demo 1\nclock 0\nrules 2\n" + std::to_string(score) + " Space\n"};
    }
    // Sorted because a directory is listed in no fixed order, and hidden files are included. A
    // demos folder that does not exist counts as empty.
    std::vector<std::string> demoFiles() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(dir_ + "/demos"))
            for (const auto& e : std::filesystem::directory_iterator(dir_ + "/demos"))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reads the file from disk again at each call, so the tests see what was written and not what
    // keep() answered.
    std::vector<ScoreEntry> table() const {
        return parseScoreTable(readWhole(dir_ + "/scores.txt"));
    }

    std::string scratch_, dir_;
    std::vector<std::string> said_;
};

TEST_F(ScoreFolderTest, TheTenBestAreKeptEachWithItsDemoAndTiesKeepTheEarlierGame) {
    ScoreFolder f = folder();
    // All ten share one date, so their demo names differ only by the score. The two games of 300
    // would get the same name, which is what brings out the ending -2 below.
    for (int score : {500, 300, 300, 900, 100, 700, 0, 200, 800, 400})
        ASSERT_TRUE(f.keep(gameOf(score), "2026-12-21 09:30:12").has_value());
    std::vector<ScoreEntry> kept = table();
    ASSERT_EQ(kept.size(), 10u);
    std::vector<std::int64_t> scores;
    for (const ScoreEntry& e : kept) {
        scores.push_back(e.score);
        EXPECT_EQ(readWhole(f.demoPath(e.demo)), gameOf(static_cast<int>(e.score)).demo);
    }
    EXPECT_EQ(scores, (std::vector<std::int64_t>{900, 800, 700, 500, 400, 300, 300, 200, 100, 0}));
    EXPECT_EQ(kept[5].demo, "2026-12-21-093012-300.txt");
    EXPECT_EQ(kept[6].demo, "2026-12-21-093012-300-2.txt") << "the later of the tie after it";
    EXPECT_EQ(demoFiles().size(), 10u);

    // A tie with the tenth keeps the earlier game; nothing is written.
    const std::string before = readWhole(dir_ + "/scores.txt");
    // The tenth has 0 as well. A tie goes after the earlier game, which would make this one
    // eleventh, so it gets no rank.
    EXPECT_FALSE(f.keep(gameOf(0), "2026-12-21 10:00:00").has_value());
    EXPECT_EQ(readWhole(dir_ + "/scores.txt"), before);
    EXPECT_EQ(demoFiles().size(), 10u);

    // A better game pushes the tenth out, and its demo with it.
    const std::string lastDemo = kept[9].demo;
    // Ranks count from 0. The two earlier games of 300 hold 5 and 6, so this one gets 7; 200 and
    // 100 move down to 8 and 9, and the 0 falls out.
    EXPECT_EQ(f.keep(gameOf(300), "2026-12-21 10:00:00"), std::optional<std::size_t>(7));
    kept = table();
    EXPECT_EQ(kept[7].score, 300);
    EXPECT_EQ(kept[7].date, "2026-12-21 10:00:00");
    EXPECT_EQ(kept[9].score, 100);
    EXPECT_FALSE(std::filesystem::exists(f.demoPath(lastDemo)));
    EXPECT_EQ(demoFiles().size(), 10u);
    EXPECT_TRUE(said_.empty());
}

TEST_F(ScoreFolderTest, ADamagedTableIsMovedAsideWithOneLineAndANewOneStarts) {
    // One valid table, cut at two places below. Dropping 4 characters takes away the closing line
    // "end" with its line break; dropping 20 also takes the demo name and the time, so the entry
    // stops after its date.
    const std::string whole = formatScoreTable({{700, 3, 2000, "2026-12-21 09:30:12", "a.txt"}});
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() - 4), "cut short"},
        {"cut in a line", whole.substr(0, whole.size() - 20), "expected 'SCORE LEVEL"},
        {"empty", "", "empty"},
        {"not a table", "hello\n", "not a table"},
        {"a demo named by a path",
         "kelvotrane-scores 1\n5 1 9 2026-12-21 09:30:12 ../../x.txt\nend\n", "not the name"},
        {"a score that is no number",
         "kelvotrane-scores 1\n5e3 1 9 2026-12-21 09:30:12 a.txt\nend\n", "the score"},
        {"a date that is none", "kelvotrane-scores 1\n5 1 9 2026-13-21 09:30:12 a.txt\nend\n",
         "not a date"},
        {"a demo named twice",
         "kelvotrane-scores 1\n5 1 9 2026-12-21 09:30:12 a.txt\n4 1 9 2026-12-21 09:30:12 "
         "a.txt\nend\n",
         "named twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so a file moved aside by the case before cannot
        // be mistaken for this one's.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ + "/scores.txt") << c.text;
        said_.clear();
        ScoreFolder f = folder();
        // Rank 0 shows that nothing was taken over from the damaged table: the game is the first
        // of a new one.
        EXPECT_EQ(f.keep(gameOf(100), "2026-12-21 11:00:00"), std::optional<std::size_t>(0));
        ASSERT_EQ(said_.size(), 1u);
        EXPECT_NE(said_[0].find(c.reason), std::string::npos) << said_[0];
        const std::size_t to = said_[0].find(" moved to ");
        ASSERT_NE(to, std::string::npos) << said_[0];
        // Takes the path out of the sentence. " moved to " is 10 characters long, so the path
        // starts at to + 10 and runs up to " and a new".
        const std::string aside = said_[0].substr(to + 10, said_[0].find(" and a new") - to - 10);
        EXPECT_NE(aside.find(".damaged"), std::string::npos) << aside;
        EXPECT_EQ(readWhole(aside), c.text) << "kept as it was";
        ASSERT_EQ(table().size(), 1u);
        EXPECT_EQ(table()[0].score, 100);
    }
    // Showing the table finds it damaged too, and leaves it where it is.
    std::ofstream(dir_ + "/scores.txt") << "kelvotrane-scores 1\n";
    said_.clear();
    EXPECT_FALSE(folder().read().has_value());
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_NE(said_[0].find("is damaged (line 2: cut short"), std::string::npos) << said_[0];
    EXPECT_NE(said_[0].find("left as it is"), std::string::npos) << said_[0];
    EXPECT_EQ(readWhole(dir_ + "/scores.txt"), "kelvotrane-scores 1\n");
}

// Root reads a file whatever its mode, so the failures are made by what the path is: a folder
// (EISDIR) and a FIFO that no one writes to (read without waiting for a writer); the mode is
// tried as well when the tests do not run as root.
TEST_F(ScoreFolderTest, ATableThatCannotBeReadIsNamedAndLeftWhereItIsWithNothingKeptOverIt) {
    struct Case {
        const char* what;
        const char* reason;
    };
    std::vector<Case> cases = {{"a folder", "it is a folder"},
                               {"a FIFO", "it is not a plain file"}};
    // Root gets past the file's mode, so for root this case would read the table and not fail.
    if (::geteuid() != 0) cases.push_back({"a file no one may read", "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string path = dir_ + "/scores.txt";
        const std::string what = c.what;
        // Making the inner folder makes scores.txt itself a folder on the way, and one that is not
        // empty.
        if (what == "a folder") std::filesystem::create_directories(path + "/inside");
        if (what == "a FIFO") {
            // An ordinary open for reading would wait here until someone opens the FIFO to write,
            // so a reader that does not look at the kind of file first would hang the test.
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        if (what == "a file no one may read") {
            std::ofstream(path) << formatScoreTable({});
            // Taken away only after the text is written, since the file could not be opened for
            // writing afterwards.
            std::filesystem::permissions(path, std::filesystem::perms::none);
        }
        said_.clear();
        // A table that cannot be read is not treated like a damaged one: keep() gives up on the
        // game and does not start a new table, since the old one may be whole.
        EXPECT_FALSE(folder().keep(gameOf(100), "2026-12-21 11:00:00").has_value());
        ASSERT_EQ(said_.size(), 1u);
        EXPECT_NE(said_[0].find(path + " cannot be read (" + c.reason + "); it is left as it is"),
                  std::string::npos)
            << said_[0];
        EXPECT_TRUE(demoFiles().empty()) << "no demo is kept for a table that was not written";
        said_.clear();
        EXPECT_FALSE(folder().read().has_value());
        ASSERT_EQ(said_.size(), 1u);
        EXPECT_NE(said_[0].find("cannot be read (" + std::string(c.reason) + ")"),
                  std::string::npos)
            << said_[0];
        // Nothing moved aside or put in its place.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // keep() leaves its lock file and the demos folder behind even when it fails, so these two
        // are expected beside the table.
        EXPECT_EQ(names, (std::vector<std::string>{"demos", "scores.lock", "scores.txt"}));
    }
}

// What games killed while keeping left: hidden temporaries and a demo written before its
// table line. A temporary written to within the minute may be a live one's and stays, as do
// the demos a damaged table moved aside still names.
TEST_F(ScoreFolderTest, TheNextKeepSweepsStaleTemporariesAndDemosThatNoLineNames) {
    // The first keep makes the folders and a table with one true line, whose demo has to survive
    // the sweep.
    ScoreFolder f = folder();
    ASSERT_TRUE(f.keep(gameOf(500), "2026-12-21 09:30:12").has_value());
    const std::vector<ScoreEntry> before = table();
    // Leaves a file in the folder, aged by five minutes when old is set. The time is set after the
    // writing, because writing would make the file new again.
    const auto put = [&](const std::string& name, bool old,
                         const std::string& text = "left behind") {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        if (old) {
            const auto then =
                std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
            std::filesystem::last_write_time(path, then);
        }
    };
    // Aged past the minute, so it is swept; the next one has the same kind of name but was just
    // written, and stays.
    put(".scores.txt.Ab12Cd", true);
    put(".scores.txt.Zz99Yy", false);
    put("demos/.2026-12-21-093500-40.txt.Qq11Ww", true);
    put("demos/.2026-12-21-093500-50.txt.Rr22Vv", false);
    // Swept although it is new: the age protects only the hidden temporaries, while a finished
    // demo needs a table line that names it.
    put("demos/2026-12-21-093500-40.txt", false);
    // Old and in no line of the current table, but the damaged table put down next still names it,
    // so it stays for whoever repairs that table.
    put("demos/mend-me.txt", true);
    put("scores.txt.2026-12-20-101010.damaged", false,
        "kelvotrane-scores 1\n40 1 9 2026-12-20 10:10:10 mend-me.txt\n");
    // Old and named nowhere, yet it stays: its name is not that of a demo.
    put("demos/notes", true);
    ASSERT_TRUE(f.keep(gameOf(300), "2026-12-21 09:40:00").has_value());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".scores.txt.Zz99Yy", "demos", "scores.lock", "scores.txt",
                                        "scores.txt.2026-12-20-101010.damaged"}));
    EXPECT_EQ(demoFiles(),
              (std::vector<std::string>{".2026-12-21-093500-50.txt.Rr22Vv", before[0].demo,
                                        "2026-12-21-094000-300.txt", "mend-me.txt", "notes"}));
    EXPECT_TRUE(said_.empty());
}

// The line says what to do about the fault met: a full disk is no folder to make writable.
TEST_F(ScoreFolderTest, TheAdviceFitsTheFault) {
    std::filesystem::create_directories(dir_);
    // Another game holding the table.
    const int lock = ::open((dir_ + "/scores.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    // An flock belongs to the opened file and not to the process, so it also shuts out the
    // ScoreFolder below, which opens the lock file for itself in this same process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The last argument is how long keep() waits for the lock. The 200 ms keep the test short and
    // appear in the message as 0.2 s.
    ScoreFolder held(
        dir_, [this](const std::string& line) { said_.push_back(line); },
        std::chrono::milliseconds(200));
    EXPECT_FALSE(held.keep(gameOf(100), "2026-12-21 11:00:00").has_value());
    ::close(lock);
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_NE(said_[0].find("stayed locked for 0.2 s (another kelvotrane holds it"),
              std::string::npos)
        << said_[0];
    EXPECT_EQ(said_[0].find("writable"), std::string::npos) << said_[0];

    // A full disk: a small memory file system, filled, where the system lets the tests mount.
    const std::string small = scratch_ + "/small";
    std::filesystem::create_directories(small);
    // Mounting needs rights that a normal user lacks. The skip ends the test here, but the part
    // about the lock has already been checked.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                     << "): the full disk is not tried";
    // Unmounts when the test body is left, also through a failed ASSERT. That has to come before
    // TearDown, which deletes the scratch folder and could not remove a mount point still in use.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{small};
    // Made while there is still room, so that the fault met later is the writing of a file and not
    // the making of a folder.
    std::filesystem::create_directories(small + "/kelvotrane/demos");
    {
        std::ofstream fill(small + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        // Tries up to 256 KiB on a disk of 64 KiB. Flushing each block makes a failed write show
        // in the stream at once, and the loop stops there.
        for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
    }
    said_.clear();
    KeptGame big = gameOf(100);
    // Makes the demo larger than the whole file system, so it could not fit even if the filling
    // had left some room.
    big.demo += std::string(64 * 1024, '#');
    EXPECT_FALSE(ScoreFolder(small + "/kelvotrane",
                             [this](const std::string& line) { said_.push_back(line); })
                     .keep(big, "2026-12-21 11:00:00")
                     .has_value());
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_NE(said_[0].find("No space left on device (free some space on the disk"),
              std::string::npos)
        << said_[0];
}

TEST_F(ScoreFolderTest, AFolderThatCannotBeWrittenIsOneLineAndNothingElse) {
    // A file where the folder would be stops even root.
    std::ofstream(dir_) << "not a folder";
    EXPECT_FALSE(folder().keep(gameOf(100), "2026-12-21 11:00:00").has_value());
    ASSERT_EQ(said_.size(), 1u);
    // rfind with position 0 finds the text only at the very beginning, so this checks how the line
    // starts.
    EXPECT_EQ(said_[0].rfind("cannot keep this game's score in " + dir_ + ": ", 0), 0u) << said_[0];
    EXPECT_NE(said_[0].find("--no-keep"), std::string::npos);
    if (::geteuid() == 0) return;  // root writes into a read-only folder all the same
    std::filesystem::remove(dir_);
    // With the blocking file gone, the scratch folder can be listed and entered but not written
    // to, so the score folder cannot be made inside it.
    std::filesystem::permissions(
        scratch_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    said_.clear();
    EXPECT_FALSE(folder().keep(gameOf(100), "2026-12-21 11:00:00").has_value());
    ASSERT_EQ(said_.size(), 1u);
    EXPECT_NE(said_[0].find("Permission denied"), std::string::npos) << said_[0];
}

// The program itself, with the table in a folder of its own.
class KeptGamesProgramTest : public ScoreFolderTest {
  protected:
    ProcessResult run(const std::vector<std::string>& args) {
        // The program adds its own folder name to this path, which gives dir_. That is why the
        // fixture's folder has the name it has, and why table() and demoFiles() also see what the
        // program wrote.
        Environment env({"XDG_DATA_HOME=" + scratch_});
        const std::string out = scratch_ + "/out";
        std::filesystem::create_directories(out);
        return runProcess(KV_GAME_BINARY, args, KV_DATA_DIR, out, env.get());
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = scratch_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Splits at line breaks; a break at the very end adds no empty line, so "a\nb\n" gives two lines
// and the sizes can be compared as counts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads the number after the first colon, so the frame has to be the first field of a trace line.
// The reading stops at the first character that is no digit.
std::uint64_t frameOfTraceLine(const std::string& line) {
    return std::stoull(line.substr(line.find(':') + 1));
}

TEST_F(KeptGamesProgramTest, ThreeGamesOfAReplayWithKeepEachReplayToTheRunsOwnTrace) {
    const std::string demo = write("three.txt", threeGames().demo);
    const ProcessResult played =
        run({"--headless", "--playdemo", demo, "--keep", "--trace", scratch_ + "/run.jsonl"});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
    const std::vector<std::string> runTrace = linesOf(readWhole(scratch_ + "/run.jsonl"));

    // The table holds the three games, best first.
    const std::vector<ScoreEntry> kept = table();
    ASSERT_EQ(kept.size(), 3u);
    std::vector<std::int64_t> expected;
    for (const KeptGame& g : threeGames().kept) expected.push_back(std::llround(g.score));
    // Sorting through the reverse iterators puts the highest score first, as in the table.
    std::sort(expected.rbegin(), expected.rend());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(kept[i].score, expected[i]);

    for (const ScoreEntry& e : kept) {
        SCOPED_TRACE(e.demo);
        const std::string path = dir_ + "/demos/" + e.demo;
        const Demo game = parseDemo(readWhole(path));
        // The first game has no start and so 0 frames before it, which makes the slice below begin
        // with the run's first frame.
        const std::uint64_t before = game.start.value_or(GameStart{}).framesBefore;
        const ProcessResult replay =
            run({"--headless", "--playdemo", path, "--trace", scratch_ + "/game.jsonl",
                 "--dump-state", scratch_ + "/end.json"});
        ASSERT_EQ(replay.status, 0) << replay.err;
        // Every frame the game played ends in its replay as it did in the run, at the same
        // moment; the frame of its game over is the last, and it ends in neither.
        std::vector<std::string> slice;
        for (const std::string& line : runTrace) {
            const std::uint64_t frame = frameOfTraceLine(line);
            // Both ends are left out. With 100 frames before the game and 50 of its own, the slice
            // is 101 to 149, which is 49 lines; frame 150 is the one of the game over.
            if (frame > before && frame < before + e.frames) slice.push_back(line);
        }
        ASSERT_EQ(slice.size(), e.frames - 1);
        EXPECT_EQ(linesOf(readWhole(scratch_ + "/game.jsonl")), slice);
        EXPECT_NE(readWhole(scratch_ + "/end.json").find("\"score\":" + std::to_string(e.score)),
                  std::string::npos);
    }
    const std::string tableBefore = readWhole(dir_ + "/scores.txt");
    EXPECT_EQ(tableBefore, formatScoreTable(kept)) << "the replays kept nothing";

    const ProcessResult shown = run({"--scores"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::vector<std::string> rows = linesOf(shown.out);
    // A heading and one row for each of the three games, so the row of kept[i] is rows[i + 1].
    ASSERT_EQ(rows.size(), 4u) << shown.out;
    EXPECT_EQ(rows[0].rfind("rank  score  level  date", 0), 0u) << rows[0];
    for (std::size_t i = 0; i < 3; ++i) {
        // The path has to start in the same column as the word "demo" in the heading.
        EXPECT_EQ(rows[i + 1].find(dir_ + "/demos/" + kept[i].demo), rows[0].find("demo"))
            << "aligned:\n"
            << shown.out;
        EXPECT_NE(rows[i + 1].find(" " + std::to_string(kept[i].score) + " "), std::string::npos);
    }
    const ProcessResult checked = run({"--scores", "--check"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    for (const ScoreEntry& e : kept)
        EXPECT_NE(checked.out.find("reaches " + std::to_string(e.score)), std::string::npos)
            << checked.out;

    // A game kept before the rules had versions is not replayed as if it were of these: the
    // check says so, and so does its replay, and neither counts it as a fault.
    const std::string keptDemo = dir_ + "/demos/" + kept[0].demo;
    const std::string current = readWhole(keptDemo);
    // Checked first because the erase below depends on finding the line; "rules 2\n" is the 8
    // characters it removes. A demo with no such line counts as version 1.
    ASSERT_NE(current.find("\nrules 2\n"), std::string::npos) << current;
    std::string older = current;
    older.erase(older.find("rules 2\n"), 8);
    std::ofstream(keptDemo) << older;
    const ProcessResult olderChecked = run({"--scores", "--check"});
    EXPECT_EQ(olderChecked.status, 0) << olderChecked.out << olderChecked.err;
    EXPECT_NE(linesOf(olderChecked.out)[1].find("kept with rules version 1; this game is 2"),
              std::string::npos)
        << olderChecked.out;
    const ProcessResult replayed = run({"--headless", "--playdemo", keptDemo});
    EXPECT_NE(replayed.err.find(keptDemo + ": kept with rules version 1; this game is 2"),
              std::string::npos)
        << replayed.err;
    // Put back so that the last check finds this game whole and has one good row beside the two
    // faulty ones.
    std::ofstream(keptDemo) << current;

    // A demo deleted, another damaged: each said, and both games still listed.
    std::filesystem::remove(dir_ + "/demos/" + kept[1].demo);
    std::ofstream(dir_ + "/demos/" + kept[2].demo) << "kelvotrane-demo 2\nclock 1\n";
    const ProcessResult faulty = run({"--scores", "--check"});
    // One faulty demo is enough for status 1, but the listing still goes through to the last game,
    // and the table itself is left unchanged.
    EXPECT_EQ(faulty.status, 1);
    const std::vector<std::string> faultRows = linesOf(faulty.out);
    ASSERT_EQ(faultRows.size(), 4u) << faulty.out;
    EXPECT_NE(faultRows[1].find("reaches " + std::to_string(kept[0].score)), std::string::npos);
    EXPECT_NE(faultRows[2].find("the demo is missing"), std::string::npos) << faultRows[2];
    EXPECT_NE(faultRows[3].find("the demo does not read: line 3"), std::string::npos)
        << faultRows[3];
    EXPECT_EQ(readWhole(dir_ + "/scores.txt"), tableBefore);
}

TEST_F(KeptGamesProgramTest, TwoGamesEndingAtOnceBothKeepTheirPlace) {
    // Both processes play this same demo, so they end with the same score and press for the same
    // place in the table.
    static const PlayedRun one = playGames(1);
    const std::string demo = write("one.txt", one.demo);
    // The program has not run yet, so the test has to make the folder before it can open the lock
    // file there.
    std::filesystem::create_directories(dir_);
    // The test holds the table while both games reach their game over.
    const int lock = ::open((dir_ + "/scores.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    Environment env({"XDG_DATA_HOME=" + scratch_});
    std::vector<pid_t> games;
    for (int i = 0; i < 2; ++i) {
        const std::string err = scratch_ + "/err" + std::to_string(i);
        // Started without waiting for the end, so that the two games are alive together; each has
        // its own output and error file.
        games.push_back(startProcess(KV_GAME_BINARY, {"--headless", "--playdemo", demo, "--keep"},
                                     KV_DATA_DIR, scratch_ + "/out" + std::to_string(i), err,
                                     env.get()));
    }
    // True once both error files say that their game is waiting. Only then is it sure that both
    // have finished playing and stand at the lock.
    const auto waiting = [&] {
        for (int i = 0; i < 2; ++i)
            if (readWhole(scratch_ + "/err" + std::to_string(i)).find("waiting for the table") ==
                std::string::npos)
                return false;
        return true;
    };
    // Looks every 10 ms for up to 3000 times, about 30 seconds, and goes on as soon as both are
    // waiting.
    for (int tries = 0; tries < 3000 && !waiting(); ++tries) ::usleep(10000);
    EXPECT_TRUE(waiting()) << "both games wait for the table";
    // Neither game may write the table while the test still holds the lock.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/scores.txt"));
    ::close(lock);
    for (pid_t pid : games) EXPECT_EQ(waitProcess(pid), 0);
    const std::vector<ScoreEntry> kept = table();
    // Once the lock is free, the second game has to read the table that the first one wrote. Had
    // it read the table before getting the lock, it would write over the first game's line and
    // leave only one.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].score, std::llround(one.kept[0].score));
    EXPECT_EQ(kept[1].score, kept[0].score);
    // The scores are equal and the dates may be too, so the names have to be kept apart in another
    // way, or one demo would replace the other.
    EXPECT_NE(kept[0].demo, kept[1].demo);
    EXPECT_EQ(demoFiles().size(), 2u);
}

TEST_F(KeptGamesProgramTest, AFolderThatCannotBeWrittenIsOneLineAndTheGamePlaysOn) {
    const std::string demo = write("three.txt", threeGames().demo);
    // Played with keeping turned off, as the measure for the blocked run below.
    const ProcessResult free = run(
        {"--headless", "--playdemo", demo, "--no-keep", "--dump-state", scratch_ + "/free.json"});
    ASSERT_EQ(free.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_)) << "--no-keep keeps nothing";
    std::ofstream(dir_) << "not a folder";
    const ProcessResult blocked = run(
        {"--headless", "--playdemo", demo, "--keep", "--dump-state", scratch_ + "/blocked.json"});
    EXPECT_EQ(blocked.status, 0);
    // Three games end in this run, yet the fault is said once and not once for each game.
    EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1) << blocked.err;
    EXPECT_EQ(blocked.err.rfind("kelvotrane: cannot keep this game's score in " + dir_, 0), 0u)
        << blocked.err;
    // The end state is the same as in the run that kept nothing, so the failed keeping did not
    // disturb the play.
    EXPECT_EQ(readWhole(scratch_ + "/blocked.json"), readWhole(scratch_ + "/free.json"));
}

TEST_F(KeptGamesProgramTest, ScoresOnlyPrintsAndNeverMovesOrMakesAFile) {
    std::filesystem::create_directories(dir_);
    const std::string damaged = "kelvotrane-scores 1\n5 1 9 2026-12-21 09:30:12 a.txt\n";
    std::ofstream(dir_ + "/scores.txt") << damaged;
    const ProcessResult shown = run({"--scores"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
    EXPECT_NE(shown.err.find(dir_ + "/scores.txt is damaged (line 3: cut short"), std::string::npos)
        << shown.err;
    EXPECT_EQ(readWhole(dir_ + "/scores.txt"), damaged);
    // Only scores.txt itself may be in the folder. Showing the scores takes no lock file and makes
    // no demos folder, unlike keeping a game.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1)
        << "no lock, no file moved aside";
}

}  // namespace
}  // namespace kv
