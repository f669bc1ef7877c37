#include "records/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_fixture.h"

namespace kv {
namespace {

std::vector<std::string> keysOf(const Settings& s, Control c) {
    return s.keys.of(c);
}

// Turns the bindings into names in their stored order, so expectations can be written as the words
// of the file; a chord comes out as one name, such as back+start.
std::vector<std::string> padOf(const Settings& s, Control c) {
    std::vector<std::string> names;
    for (const PadBinding& b : s.pad.of(c)) names.push_back(padBindingName(b));
    return names;
}

using Names = std::vector<std::string>;

// What --write-settings writes reads back as the defaults, with nothing wrong, and every
// entry has a comment of one line above it.
TEST(Settings, TheWrittenDefaultsReadBackAsTheDefaults) {
    const std::string text = defaultSettingsText();
    const SettingsRead read = parseSettings(text, "settings.toml");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    const Settings d;
    EXPECT_EQ(read.settings.scale, d.scale);
    EXPECT_EQ(read.settings.keepAspect, d.keepAspect);
    EXPECT_EQ(read.settings.volumePercent, d.volumePercent);
    EXPECT_EQ(read.settings.repeat.delayMs, 500);
    EXPECT_EQ(read.settings.repeat.ratePerSecond, 30);
    EXPECT_EQ(read.settings.ticketWaitMs, 200);
    for (Control c : kControls) {
        EXPECT_EQ(keysOf(read.settings, c), d.keys.of(c));
        EXPECT_EQ(read.settings.pad.of(c), d.pad.of(c));
    }
    std::istringstream lines(text);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        if (line.find(" = ") != std::string::npos) {
            EXPECT_EQ(previous.rfind("# ", 0), 0u) << "no comment above " << line;
        }
    }
}

// Z, X and Space of one's own replace the defaults of those presses; the rest keep theirs.
TEST(Settings, KeysOfOnesOwnReplaceTheDefaults) {
    const SettingsRead read = parseSettings(
        "[keys]\nleft = [\"z\"]\nright = [\"X\"]\nfire = \"Space\"\n"
        "[gamepad]\nfire = [\"x\", \"a\"]\n"
        "[window]\nscale = 3\naspect = \"square\"\nfullscreen = true\n"
        "[sound]\nvolume = 40\nmute = true\n[repeat]\ndelay_ms = 250\nrate = 12\n"
        "[board]\nticket_wait_ms = 1500\n",
        "s.toml");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    const Settings& s = read.settings;
    EXPECT_EQ(keysOf(s, Control::Left), Names{"Z"});
    EXPECT_EQ(keysOf(s, Control::Right), Names{"X"});
    EXPECT_EQ(keysOf(s, Control::Fire), Names{"Space"});
    EXPECT_EQ(keysOf(s, Control::Quit), Names{"F1"});
    EXPECT_EQ(padOf(s, Control::Fire), (Names{"x", "a"}));
    EXPECT_EQ(padOf(s, Control::Left), (Names{"dpleft", "stickleft"}));
    EXPECT_EQ(s.scale, 3);
    EXPECT_FALSE(s.keepAspect);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.volumePercent, 40);
    EXPECT_TRUE(s.mute);
    EXPECT_EQ(s.repeat.delayMs, 250);
    EXPECT_EQ(s.repeat.ratePerSecond, 12);
    EXPECT_EQ(s.ticketWaitMs, 1500);

    // A default key given to another control leaves its old one quietly.
    const SettingsRead moved = parseSettings("[keys]\nfire = [\"Left\"]\n", "s.toml");
    EXPECT_TRUE(moved.problems.empty());
    EXPECT_EQ(keysOf(moved.settings, Control::Left), Names{"Keypad4"});
    EXPECT_EQ(keysOf(moved.settings, Control::Fire), Names{"Left"});
}

// Each fault: its one line names the file and the line, what was wrong keeps its default,
// and the rest of the file still applies (the volume of the first two lines, and the quit keys
// and pad buttons none of the cases touch).
TEST(Settings, AFaultIsOneLineWithItsLineNumberAndTheRestStillApplies) {
    const std::string prefix = "[sound]\nvolume = 30\n";
    struct Case {
        const char* text;  // after the prefix: its first line is line 3
        const char* expected;
    };
    const Case cases[] = {
        {"[window]\nscale = 40\n",
         "s.toml:4: window.scale = 40 is out of range (0 to 16); using 0"},
        {"[window]\nscale = \"big\"\n", "s.toml:4: window.scale must be a whole number"},
        {"[window]\nfullscreen = 1\n", "s.toml:4: window.fullscreen must be true or false"},
        {"[window]\naspect = \"16:9\"\n", "s.toml:4: window.aspect must be \"4:3\" or \"square\""},
        {"[window]\ncolour = 3\n", "s.toml:4: unknown setting 'colour' in [window]"},
        // Where the file stops being TOML at a line break, the reason shows it escaped.
        {"mute = f\n",
         "s.toml:3: not a TOML file: Error while parsing boolean: expected 'false', "
         "saw 'f\\n'; nothing in it applies"},
        {"[screen]\nx = 1\n", "s.toml:3: unknown setting 'screen'; the sections are"},
        {"keys = 3\n", "s.toml:3: unknown setting 'keys' in [sound]"},
        {"mute = \"yes\"\n", "s.toml:3: sound.mute must be true or false; using false"},
        {"[repeat]\nrate = 0\n", "s.toml:4: repeat.rate = 0 is out of range (1 to 100); using 30"},
        {"[repeat]\ndelay_ms = 9000\n", "s.toml:4: repeat.delay_ms = 9000 is out of range"},
        {"[board]\nticket_wait_ms = 10\n",
         "s.toml:4: board.ticket_wait_ms = 10 is out of range (50 to 5000); using 200"},
        {"[keys]\nleft = [\"Z\",\n  \"Spase\"]\n",
         "s.toml:5: keys.left: unknown key 'Spase' (did you mean 'Space'?); left keeps its "
         "default"},
        {"[keys]\nfire = [\"keypad_enter\"]\n",
         "s.toml:4: keys.fire: unknown key 'keypad_enter' (did you mean 'KeypadEnter'?)"},
        {"[keys]\nfire = [\"Qwertyuiop\"]\n",
         "s.toml:4: keys.fire: unknown key 'Qwertyuiop'; fire keeps its default"},
        {"[gamepad]\nquit = [\"bak+strat\"]\n",
         "s.toml:4: gamepad.quit: unknown button 'bak+strat' (did you mean 'back+start'?)"},
        {"[keys]\nfire = [\"Spaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaace\"]\n",
         "s.toml:4: keys.fire: unknown key 'Spaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'; fire "
         "keeps its default"},
        {"[window]\n\"sca\\u00e9\\tle\" = 1\n", "s.toml:4: unknown setting 'sca???le' in [window]"},
        {"[keys]\njump = [\"Z\"]\n", "s.toml:4: unknown setting 'jump' in [keys]"},
        {"[keys]\nleft = [3]\n", "s.toml:4: keys.left takes names in quotes"},
        {"[gamepad]\nleft = [\"dpleft\", \"bumper\"]\n",
         "s.toml:4: gamepad.left: unknown button 'bumper'; left keeps its default"},
        {"[keys]\nleft = [\"Z\"]\nright = [\"Z\"]\n",
         "s.toml:5: keys.right: 'Z' is bound to left already; a key gives one press"},
        {"[gamepad]\nenter = [\"x\"]\nescape = [\"y\", \"x\"]\n",
         "s.toml:5: gamepad.escape: 'x' is bound to enter already; a button gives one press"},
        {"[gamepad]\nfire = [\"b\"]\nescape = [\"b+y\"]\n",
         "s.toml:5: gamepad.escape: 'b+y' is not used: 'b' gives fire, and a button of a chord "
         "cannot glide or fire"},
        {"[window\nscale = 2\n", "s.toml:3: not a TOML file: "},
        {"[board]\nurl = \"ftp://board.example.org\"\n",
         "s.toml:4: board.url = 'ftp://board.example.org': the address must begin with http:// or "
         "https://; no board is used"},
        {"[board]\nurl = \"http://a b\"\n",
         "s.toml:4: board.url = 'http://a b': the address "
         "holds a blank"},
        {"[board]\nname = \"Annabel Lee Poe\"\n",
         "s.toml:4: board.name = 'Annabel Lee Poe': the name is longer than 12 characters; the "
         "name is not set"},
        {"[board]\nname = \" ann\"\n", "s.toml:4: board.name = ' ann': the name begins or ends"},
        {"[board]\nname = 7\n", "s.toml:4: board.name must be text in quotes; the name is not set"},
        {"[board]\ntoken = \"x\"\n", "s.toml:4: unknown setting 'token' in [board]"},
        {"[keys]\nfire = [\"space\"]\nleft = [\"LEFT\"]\n[gamepad]\nfire = [\"A\"]\n[window]\n"
         "scale = 77\n",
         "s.toml:9: window.scale = 77 is out of range"},
    };
    for (const Case& c : cases) {
        const SettingsRead read = parseSettings(prefix + c.text, "s.toml");
        ASSERT_EQ(read.problems.size(), 1u) << c.text;
        EXPECT_EQ(read.problems[0].rfind(c.expected, 0), 0u) << read.problems[0];
        const bool notToml = std::string(c.expected).find("TOML") != std::string::npos;
        EXPECT_EQ(read.settings.volumePercent, notToml ? 100 : 30) << c.text;
        EXPECT_EQ(read.settings.scale, 0);
        EXPECT_EQ(keysOf(read.settings, Control::Quit), Names{"F1"});
        EXPECT_EQ(padOf(read.settings, Control::Quit), Names{"back+start"});
    }
    // A file that is not TOML applies nothing; the names of keys and buttons are read whatever
    // their case.
    const SettingsRead notToml = parseSettings(prefix + "[window\nscale = 2\n", "s.toml");
    EXPECT_NE(notToml.problems[0].find("; nothing in it applies, using the default settings"),
              std::string::npos)
        << notToml.problems[0];
    const SettingsRead anyCase = parseSettings(
        "[keys]\nfire = [\"space\"]\nleft = [\"LEFT\", \"keypad4\"]\n"
        "[gamepad]\nfire = [\"A\", \"RightTrigger\"]\n",
        "s.toml");
    EXPECT_TRUE(anyCase.problems.empty()) << anyCase.problems.front();
    EXPECT_EQ(keysOf(anyCase.settings, Control::Fire), Names{"Space"});
    EXPECT_EQ(keysOf(anyCase.settings, Control::Left), (Names{"Left", "Keypad4"}));
    EXPECT_EQ(padOf(anyCase.settings, Control::Fire), (Names{"a", "righttrigger"}));

    // Several faults come in the order of the file, whatever order its parts are read in.
    const SettingsRead several = parseSettings(
        "[keys]\nleft = [\"Zed\"]\n[window]\nscale = 99\naspect = \"wide\"\n[gamepad]\n"
        "fire = [\"bumper\"]\n[sound]\nmute = 2\n",
        "s.toml");
    std::vector<std::string> lines;
    for (const std::string& p : several.problems) lines.push_back(p.substr(0, p.find(':', 7)));
    EXPECT_EQ(lines, (Names{"s.toml:2", "s.toml:4", "s.toml:5", "s.toml:7", "s.toml:9"}));

    // The control whose list was wrong keeps its default list, and the others theirs.
    const SettingsRead read =
        parseSettings("[keys]\nleft = [\"Z\", \"Spase\"]\nright = [\"Z\"]\n", "s.toml");
    EXPECT_EQ(keysOf(read.settings, Control::Left), (Names{"Left", "Keypad4"}));
    EXPECT_EQ(keysOf(read.settings, Control::Right), Names{"Z"});
}

// The board's address loses the slashes it ends with; an empty text is no board.
TEST(Settings, TheBoardIsAnAddressAndAName) {
    const SettingsRead read = parseSettings(
        "[board]\nurl = \"https://board.example.org:8443/kv//\"\nname = \"Ann B\"\n", "s.toml");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.settings.boardUrl, "https://board.example.org:8443/kv");
    EXPECT_EQ(read.settings.boardName, "Ann B");
    const SettingsRead none = parseSettings("[board]\nurl = \"\"\nname = \"\"\n", "s.toml");
    EXPECT_TRUE(none.problems.empty());
    EXPECT_EQ(none.settings.boardUrl, "");
}

// Gives each test a fresh temporary folder and removes it with its contents afterwards, so the
// tests share no files and can expect a path to be missing at the start.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place with the name it made, so the string must be
        // writable, and it is copied to dir_ only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kv-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// A missing file is the defaults without a word, unless it was named; one that cannot be read
// is one line; the file read is never written to.
TEST_F(SettingsFile, MissingOrUnreadableFilesGiveTheDefaults) {
    const SettingsRead missing = readSettingsFile(dir_ + "/none.toml", false);
    EXPECT_TRUE(missing.problems.empty());
    const SettingsRead named = readSettingsFile(dir_ + "/none.toml", true);
    ASSERT_EQ(named.problems.size(), 1u);
    EXPECT_EQ(named.problems[0],
              dir_ + "/none.toml: there is no such file; using the default settings");
    // What is not a settings file is one line and the defaults, read no further than 1 MB and
    // never waiting on a FIFO.
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
    { std::ofstream(dir_ + "/big.toml") << std::string(2 << 20, '#'); }
    const struct {
        std::string path;
        const char* reason;
    } notSettings[] = {
        {dir_, "it is a folder"},
        {"/dev/zero", "it is not a regular file"},
        {dir_ + "/fifo", "it is not a regular file"},
        {dir_ + "/big.toml", "it is larger than 1 MB; a settings file is a few KB"},
    };
    for (const auto& c : notSettings) {
        const SettingsRead read = readSettingsFile(c.path, true);
        ASSERT_EQ(read.problems.size(), 1u) << c.path;
        EXPECT_EQ(read.problems[0].rfind(c.path + ": cannot be read (" + c.reason, 0), 0u)
            << read.problems[0];
        EXPECT_EQ(keysOf(read.settings, Control::Fire), (Names{"Down", "Keypad2"}));
    }

    const std::string path = dir_ + "/bad.toml";
    { std::ofstream(path) << "[sound]\nvolume = 300\n"; }
    const auto before = std::filesystem::last_write_time(path);
    const SettingsRead bad = readSettingsFile(path, false);
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_EQ(bad.problems[0].rfind(path + ":2: sound.volume = 300", 0), 0u) << bad.problems[0];
    EXPECT_EQ(readWhole(path), "[sound]\nvolume = 300\n");
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// --write-settings makes the folder, writes the defaults whole, and never over a file.
TEST_F(SettingsFile, TheDefaultsAreWrittenOnceAndNeverOverAFile) {
    // Neither config nor the folder below it exists yet, so the write has to make both.
    const std::string path = dir_ + "/config/kelvotrane/settings.toml";
    // An empty string means the file was written; otherwise the result is the message to show.
    EXPECT_EQ(writeDefaultSettings(path), "");
    EXPECT_EQ(readWhole(path), defaultSettingsText());
    { std::ofstream(path) << "[sound]\nmute = true\n"; }
    EXPECT_EQ(writeDefaultSettings(path), path +
                                              " is there already; it is left as it is (remove "
                                              "it to write the defaults)");
    EXPECT_EQ(readWhole(path), "[sound]\nmute = true\n");
    // Nothing is left behind beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(dir_ + "/config/kelvotrane"))
        ++files;
    EXPECT_EQ(files, 1);
    // Folders cannot be created under /proc, even by root, so this write must fail with a message.
    EXPECT_NE(writeDefaultSettings("/proc/none/settings.toml"), "");
}

// The program's --write-settings: into the XDG folder, once; a second time leaves the file.
TEST_F(SettingsFile, TheProgramWritesTheDefaultsWhereXdgSays) {
    // Both variables point into the temporary folder. The expected path lies under cfg, not under
    // .config in HOME, so it also shows that XDG_CONFIG_HOME comes first.
    Environment env({"XDG_CONFIG_HOME=" + dir_ + "/cfg", "HOME=" + dir_});
    const std::string path = dir_ + "/cfg/kelvotrane/settings.toml";
    const ProcessResult first =
        runProcess(KV_GAME_BINARY, {"--write-settings"}, dir_, dir_, env.get());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "kelvotrane: wrote the default settings to " + path + "\n");
    EXPECT_EQ(readWhole(path), defaultSettingsText());
    { std::ofstream(path) << "# mine\n"; }
    const ProcessResult again =
        runProcess(KV_GAME_BINARY, {"--write-settings"}, dir_, dir_, env.get());
    // A refusal is exit status 1 with the message on the error stream, while success reports on
    // standard output with status 0.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "kelvotrane: " + path +
                             " is there already; it is left as it is (remove it to write the "
                             "defaults)\n");
    EXPECT_EQ(readWhole(path), "# mine\n");
    // With --settings the defaults go to the named path, and the file already present in the XDG
    // folder does not stop the write.
    const ProcessResult named =
        runProcess(KV_GAME_BINARY, {"--write-settings", "--settings", dir_ + "/other.toml"}, dir_,
                   dir_, env.get());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(readWhole(dir_ + "/other.toml"), defaultSettingsText());
}

// A run without a window reads no settings, but a file named that is not there is said, as the
// window says it.
TEST_F(SettingsFile, AMissingFileNamedIsOneLineWithoutAWindowToo) {
    const ProcessResult r =
        runProcess(KV_GAME_BINARY, {"--headless", "--frames", "1", "--settings", dir_ + "/no.toml"},
                   KV_DATA_DIR, dir_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kelvotrane: " + dir_ +
                         "/no.toml: there is no such file (a run without a window uses no "
                         "settings)\n");
}

// The arguments are the values of XDG_CONFIG_HOME and HOME, null standing for an unset variable.
// When neither gives a folder the path is empty.
TEST(Settings, TheFileIsWhereXdgPutsIt) {
    EXPECT_EQ(settingsPath("/x/cfg", "/home/p"), "/x/cfg/kelvotrane/settings.toml");
    EXPECT_EQ(settingsPath(nullptr, "/home/p"), "/home/p/.config/kelvotrane/settings.toml");
    // A relative XDG_CONFIG_HOME is to be ignored.
    EXPECT_EQ(settingsPath("cfg", "/home/p"), "/home/p/.config/kelvotrane/settings.toml");
    EXPECT_EQ(settingsPath("", ""), "");
    EXPECT_EQ(settingsPath(nullptr, nullptr), "");
}

}  // namespace
}  // namespace kv
