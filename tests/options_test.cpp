/*
 * Checks how command-line arguments become an Options value or an error text, and that the help
 * text lists the options. The tests hand a list of arguments to parseOptions through one small
 * helper and look at the two halves of its result: the error, empty on success, and the options.
 * Good command lines come first, then the defaults, then a table of refused ones, whose rules also
 * explain why some good options are parsed apart from the rest. Nothing is carried from one parse
 * to the next, so the order of the tests does not matter.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// Taking a vector lets a test write its arguments as a braced list. The views point at string
// literals, which live as long as the program, so they cannot dangle.
ParsedOptions parse(std::vector<std::string_view> args) {
    return parseOptions(args);
}

TEST(OptionsTest, EveryOptionIsReadIntoItsField) {
    // The list mixes both spellings of a value, "--scale 3" and "--speed=50.5", and puts switches
    // between them, which must not swallow the argument that follows.
    const ParsedOptions p =
        parse({"--scale",        "3",        "--fullscreen",  "--no-aspect",  "--speed=50.5",
               "--mute",         "--record", "r.txt",         "--playdemo",   "p.txt",
               "--headless",     "--frames", "120",           "--screenshot", "s.png",
               "--dump-state",   "st.json",  "--dump-screen", "sc.json",      "--trace=t.jsonl",
               "--tones",        "to.tsv",   "--stats",       "--video",      "v.webm",
               "--video-scale=2"});
    // ASSERT ends the test here on a parse error and prints its text, instead of letting the field
    // checks below fail one after another.
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_EQ(o.scale, 3);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_FALSE(o.keepAspect);
    // 50.5 is exact in binary floating point, so comparing with plain equality is sound here.
    EXPECT_EQ(o.speedPercent, 50.5);
    EXPECT_TRUE(o.mute);
    EXPECT_EQ(o.record, "r.txt");
    EXPECT_EQ(o.playDemo, "p.txt");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120u);
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.dumpState, "st.json");
    EXPECT_EQ(o.dumpScreen, "sc.json");
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.trace, "t.jsonl");
    EXPECT_EQ(o.tones, "to.tsv");
    EXPECT_EQ(o.video, "v.webm");
    EXPECT_EQ(o.videoScale, 2);
    // Parsed on its own because --timedemo together with the --playdemo above is an error.
    EXPECT_EQ(parse({"--timedemo", "d.txt"}).options.timeDemo, "d.txt");
    // 0 is as large as fits, as in the settings file; each of the file's switches has its undo.
    EXPECT_EQ(parse({"--scale", "0"}).options.scale, 0);
    // These three contradict --fullscreen, --no-aspect and --mute from the first command line, so
    // they need one of their own. The same holds for --keep and --no-keep below.
    const ParsedOptions undo = parse({"--windowed", "--aspect", "--sound"});
    EXPECT_EQ(undo.error, "");
    EXPECT_TRUE(undo.options.windowed && undo.options.aspect && undo.options.sound);
    EXPECT_TRUE(parse({"--keep"}).options.keep);
    EXPECT_TRUE(parse({"--no-keep"}).options.noKeep);
    // --check is refused without --scores. Here it comes first, so that rule has to be judged on
    // the whole command line and not at the moment --check is read.
    const ParsedOptions scores = parse({"--check", "--scores"});
    EXPECT_EQ(scores.error, "");
    EXPECT_TRUE(scores.options.scores && scores.options.check);
    const ParsedOptions settings = parse({"--settings", "my.toml", "--write-settings"});
    EXPECT_EQ(settings.options.settings, "my.toml");
    EXPECT_TRUE(settings.options.writeSettings);
    // --board takes an address, or alone is the command that prints the board.
    const ParsedOptions board = parse({"--board", "https://b.example.org/", "--name", "Ann B"});
    EXPECT_EQ(board.error, "");
    // The slash that ends the given address is dropped.
    EXPECT_EQ(board.options.boardUrl, "https://b.example.org");
    EXPECT_EQ(board.options.boardName, "Ann B");
    EXPECT_FALSE(board.options.showBoard);
    EXPECT_TRUE(parse({"--board"}).options.showBoard);
    // The two uses of --board fill different fields: the first sets the address, and the second,
    // with nothing after it, asks for the board without clearing that address.
    const ParsedOptions both = parse({"--board=http://b:8080", "--board"});
    EXPECT_TRUE(both.options.showBoard);
    EXPECT_EQ(both.options.boardUrl, "http://b:8080");
    EXPECT_EQ(parse({"--submit", "d.txt", "--name", "ann"}).options.submit, "d.txt");
    EXPECT_EQ(parse({"--scores", "--board", "http://b"}).error, "");
    EXPECT_TRUE(parse({"--daily", "--board", "http://b", "--name", "ann"}).options.daily);
    // An argument that begins with dashes is not taken as the address, so --board stays the
    // printing command here and --daily is read as an option.
    const ParsedOptions dayBoard = parse({"--board", "--daily"});
    EXPECT_EQ(dayBoard.error, "");
    EXPECT_TRUE(dayBoard.options.showBoard && dayBoard.options.daily);
}

TEST(OptionsTest, NoArgumentsMeanThePlainGame) {
    const ParsedOptions p = parse({});
    EXPECT_EQ(p.error, "");
    // -1 marks a scale that was not given, distinct from an explicit 0. It cannot be typed: the
    // table below expects "--scale=-1" to be refused.
    EXPECT_EQ(p.options.scale, -1) << "as the settings say";
    EXPECT_TRUE(p.options.keepAspect);
    EXPECT_EQ(p.options.speedPercent, 100);
    // Likewise 0 can only mean that no --frames was given, since a typed 0 is an error.
    EXPECT_EQ(p.options.frames, 0u);
    EXPECT_FALSE(p.options.headless);
    EXPECT_EQ(p.options.video, "");
    // The default stands even with no video asked for; only giving --video-scale without --video
    // is an error.
    EXPECT_EQ(p.options.videoScale, 3);
}

TEST(OptionsTest, BadCommandLinesGiveOneLineNamingTheProblem) {
    // `expected` is a part of the message, not the whole: the first row for an option tends to pin
    // its wording, later ones just the value complained of. `args` must not be empty, as the
    // failure text prints its first element.
    struct Case {
        std::vector<std::string_view> args;
        std::string expected;
    };
    // Many rows sit just outside a limit: 17 for a scale of 0 to 16, 0 and 7 for a video scale of
    // 1 to 6, a name of 13 characters where 12 fit. Others are forms a lenient number reader might
    // accept: a leading space, an exponent, "nan", "inf", or a run of nines too long for 64 bits.
    // An option name after --record is not taken as its file name. The remaining rows are options
    // that are valid alone but clash together.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-h"}, "unexpected argument '-h'"},
        {{"game.txt"}, "unexpected argument 'game.txt'"},
        {{"--scale"}, "--scale needs a value: a whole number from 0 (the largest that fits) to 16"},
        {{"--scale", "17"}, "'17' is not"},
        {{"--scale", "2.5"}, "'2.5' is not"},
        {{"--scale=-1"}, "'-1' is not"},
        {{"--scale", " 3"}, "' 3' is not"},
        {{"--speed", "0"}, "--speed: '0' is not a percentage"},
        {{"--speed", "nan"}, "'nan' is not"},
        {{"--speed", "inf"}, "'inf' is not"},
        {{"--speed", "1e3"}, "'1e3' is not"},
        {{"--speed", "20000"}, "'20000' is not"},
        {{"--frames", "0"}, "--frames: '0' is not a whole number of 1 or more"},
        {{"--frames", "-3"}, "'-3' is not"},
        {{"--frames", "99999999999999999999999"}, "is not a whole number"},
        {{"--record"}, "--record needs a value: a file name"},
        {{"--record", "--headless"}, "--record needs a value"},
        {{"--dump-state="}, "--dump-state needs a file name"},
        {{"--mute=yes"}, "--mute takes no value"},
        {{"--playdemo", "a", "--timedemo", "b"}, "give only one of them"},
        {{"--keep", "--no-keep"}, "--keep and --no-keep say opposite things"},
        {{"--windowed", "--fullscreen"}, "--fullscreen and --windowed say opposite things"},
        {{"--aspect", "--no-aspect"}, "--no-aspect and --aspect say opposite things"},
        {{"--sound", "--mute"}, "--mute and --sound say opposite things"},
        {{"--check"}, "--check goes with --scores"},
        {{"--scores", "--headless"}, "--scores prints the table and plays nothing"},
        {{"--scores", "--keep"}, "--scores prints the table and plays nothing"},
        {{"--video", "v.mp4", "--video-scale", "7"}, "'7' is not a whole number from 1 to 6"},
        {{"--video", "v.mp4", "--video-scale", "0"}, "'0' is not"},
        {{"--video-scale", "2"}, "--video-scale sets the size of a video: give --video FILE too"},
        {{"--board", "ftp://b"}, "--board: 'ftp://b': the address must begin with http://"},
        {{"--name", "Thirteen char"}, "--name: 'Thirteen char': the name is longer than 12"},
        {{"--name"}, "--name needs a value: a name of 1 to 12 characters"},
        {{"--board", "--headless"},
         "--board without an address prints the board and plays "
         "nothing"},
        {{"--submit", "d.txt", "--keep"}, "--submit sends a demo and plays nothing"},
        {{"--submit", "d.txt", "--board"}, "give only one of them"},
        {{"--daily", "--playdemo", "d.txt"}, "--daily plays the day's run and a demo replays"},
        {{"--daily", "--no-keep"}, "give no --no-keep"},
        {{"--submit", "d.txt", "--daily"}, "--submit sends a demo and plays nothing"},
        {{"--scores", "--daily"}, "--scores prints the table and plays nothing"},
    };
    for (const Case& c : cases) {
        const ParsedOptions p = parse(c.args);
        // A command line wrongly accepted fails here too, as its empty error contains none of the
        // expected texts.
        EXPECT_NE(p.error.find(c.expected), std::string::npos)
            << "args " << c.args[0] << ": got '" << p.error << "'";
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(OptionsTest, HelpNamesEveryOption) {
    const std::string help = usageText();
    // The list is kept by hand, so a new option needs its entry here as well as in the parser.
    // Entries with a placeholder, such as "--scale N", also pin how the help names the value.
    for (const char* name : {"--scale N",
                             "--fullscreen",
                             "--windowed",
                             "--no-aspect",
                             "--aspect",
                             "--sound",
                             "--speed PERCENT",
                             "--mute",
                             "--record FILE",
                             "--playdemo FILE",
                             "--timedemo FILE",
                             "--headless",
                             "--frames N",
                             "--screenshot FILE.png",
                             "--dump-state FILE.json",
                             "--dump-screen FILE.json",
                             "--trace FILE.jsonl",
                             "--tones FILE.tsv",
                             "--settings FILE",
                             "--write-settings",
                             "--video FILE",
                             "--video-scale N",
                             "--stats",
                             "--daily",
                             "--keep",
                             "--no-keep",
                             "--scores",
                             "--check",
                             "--board [URL]",
                             "--name NAME",
                             "--submit DEMO",
                             "--help",
                             "--version"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
    // The variable's name must appear unexpanded, and the newline requires the directory to end
    // its line.
    EXPECT_NE(help.find("$XDG_CONFIG_HOME/kelvotrane/\n"), std::string::npos);
    // The phrase is sought as one unbroken string, so wrapping the help text within it would fail
    // this check.
    EXPECT_NE(help.find("the start of play, so a window waiting at the title does not end"),
              std::string::npos);
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
}

}  // namespace
}  // namespace kv
