/*
 * Turns the argument list into an Options value or a single error line, and builds the help text.
 * Both jobs read kOptionRules: parseOptions looks each name up there, and the rule's kind decides
 * whether setFlag stores a switch or setValue checks and stores a value. The first bad argument
 * ends the parse. Combinations are judged only after the last argument, so the order in which
 * options are given does not matter to those tests.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "records/board_address.h"

namespace kv {

namespace {

constexpr int kMaxScale = 16;
constexpr int kMaxVideoScale = 6;
// Both bounds are allowed values. valueWanted spells this range out in its text for Speed, so a
// change here needs the same change there.
constexpr double kMinSpeed = 1;
constexpr double kMaxSpeed = 10000;

// The kind decides whether parseOptions looks for a value at all, how setValue checks it and how
// valueWanted words the complaint. A new kind that takes a value needs a case in both switches.
enum class Kind { Flag, Scale, VideoScale, Speed, Frames, File, Board, Name };

// The views point at string literals, so a rule owns nothing and stays valid for the whole run.
struct OptionRule {
    std::string_view name;
    Kind kind;
    std::string_view value;  // how the help names the value
    // May hold line breaks; usageText indents what follows each of them to the help column.
    std::string_view help;
};

// The help lists the options in this order. An entry here makes an option known but stores
// nothing: a new flag also needs its line in setFlag, and a new File option its line in fileOf.
constexpr OptionRule kOptionRules[] = {
    {"--scale", Kind::Scale, "N",
     "open the window at N times 320 x 200 (default 0: the largest that fits)"},
    {"--fullscreen", Kind::Flag, "", "start in desktop fullscreen (Alt+Enter toggles it)"},
    {"--windowed", Kind::Flag, "", "start in a window, whatever the settings file says"},
    {"--no-aspect", Kind::Flag, "", "show square pixels (320 x 200) instead of 4:3"},
    {"--aspect", Kind::Flag, "", "show the picture at 4:3, whatever the settings file says"},
    {"--speed", Kind::Speed, "PERCENT", "run the game at this speed (default 100)"},
    {"--mute", Kind::Flag, "", "play no sound"},
    {"--sound", Kind::Flag, "", "play the sound, whatever the settings file says"},
    {"--record", Kind::File, "FILE", "write every key press of the run to the demo FILE"},
    {"--playdemo", Kind::File, "FILE", "replay the demo FILE in the window"},
    {"--timedemo", Kind::File, "FILE",
     "replay the demo FILE headless as fast as possible and print the times"},
    {"--headless", Kind::Flag, "",
     "run without window or sound (needs an end: --frames, a demo or F1 in it)"},
    {"--frames", Kind::Frames, "N",
     "end the run, as F1 would, when frame N + 1 begins; frames count from\nthe start of "
     "play, so a window waiting at the title does not end"},
    {"--screenshot", Kind::File, "FILE.png", "at the end, write the screen as PNG"},
    {"--dump-state", Kind::File, "FILE.json", "at the end, write every game variable as JSON"},
    {"--dump-screen", Kind::File, "FILE.json",
     "at the end, write the text on the screen and its colours as JSON"},
    {"--trace", Kind::File, "FILE.jsonl",
     "write the game variables at the end of every frame, one JSON line each"},
    {"--tones", Kind::File, "FILE.tsv", "write every tone: start in delay units, Hz, ticks"},
    {"--keep", Kind::Flag, "", "keep this run's games among the best, also when replaying a demo"},
    {"--no-keep", Kind::Flag, "", "keep none of this run's games among the best"},
    {"--scores", Kind::Flag, "", "print the table of the best games kept on this machine"},
    {"--check", Kind::Flag, "",
     "with --scores: replay every kept demo and say whether it reaches its score"},
    {"--board", Kind::Board, "[URL]",
     "send the games kept to the shared board at URL (over the settings' [board] url);\n"
     "without URL: print that board's ten best and what waits to be sent to it"},
    {"--name", Kind::Name, "NAME", "the player's name on the board (1 to 12 characters)"},
    {"--daily", Kind::Flag, "",
     "play the board's day's run: every game from the day's state, the first\n"
     "counting on the day's board; with --board alone: print the day's best"},
    {"--submit", Kind::File, "DEMO", "send the demo DEMO to the board now, and say its answer"},
    {"--settings", Kind::File, "FILE",
     "read the settings from FILE (default: $XDG_CONFIG_HOME/kelvotrane/\nsettings.toml, "
     "by default ~/.config/kelvotrane/settings.toml)"},
    {"--write-settings", Kind::Flag, "",
     "write the default settings, each with a comment, to that file; never over one"},
    {"--video", Kind::File, "FILE",
     "write the run as a video with its sound: FILE.mp4, FILE.webm, or FILE.gif (no sound)"},
    {"--video-scale", Kind::VideoScale, "N",
     "the video's picture at N times 320 x 240 (1 to 6; default 3: 960 x 720)"},
    {"--stats", Kind::Flag, "",
     "at the end of a windowed run, print presents, their lateness, key-to-picture delay and "
     "CPU"},
    {"--help", Kind::Flag, "", "show this help"},
    {"--version", Kind::Flag, "", "show the version"},
};

// Built by appending: g++ 12 warns falsely (-Wrestrict) on a literal + std::string temporary.
std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    out += s;
    out += '\'';
    return out;
}

// The phrase has to read well after "is not", "needs" and "needs a value:", since the callers put
// it behind each of these. With --scale 20 the user sees: --scale: '20' is not a whole number from
// 0 (the largest that fits) to 16.
std::string valueWanted(Kind kind) {
    switch (kind) {
        case Kind::Scale:
            return "a whole number from 0 (the largest that fits) to " + std::to_string(kMaxScale);
        case Kind::VideoScale:
            return "a whole number from 1 to " + std::to_string(kMaxVideoScale);
        case Kind::Speed:
            return "a percentage from 1 to 10000";
        case Kind::Frames:
            return "a whole number of 1 or more";
        case Kind::File:
            return "a file name";
        case Kind::Board:
            return "a board's address, http://... or https://...";
        case Kind::Name:
            return "a name of 1 to 12 characters";
        case Kind::Flag:
            break;
    }
    return {};
}

// Takes the text only if all of it is a number that fits T: "3x" fails because the conversion
// stops before its end, and a number too large for T fails through the error code. The test of the
// first character keeps out "-1", which from_chars would accept for an int and which in
// Options::scale means that the settings decide.
template <class T>
bool wholeNumber(std::string_view text, T& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Accepts "150", "12.5" and ".5". The test of the first character refuses a sign as well as "inf"
// and "nan", which from_chars would read. The fixed format leaves an exponent unread, so "1e3"
// stops at the e and fails the test for the end.
bool decimalNumber(std::string_view text, double& out) {
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::fixed);
    return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(out);
}

// Each half of an opposite pair sets a field of its own instead of undoing the other, which lets
// parseOptions see that both were given. Repeating a flag changes nothing.
void setFlag(Options& o, std::string_view name) {
    if (name == "--fullscreen") o.fullscreen = true;
    // The one flag that clears its field, because keepAspect starts out true; the test for
    // opposites therefore reads it negated.
    if (name == "--no-aspect") o.keepAspect = false;
    if (name == "--mute") o.mute = true;
    if (name == "--windowed") o.windowed = true;
    if (name == "--aspect") o.aspect = true;
    if (name == "--sound") o.sound = true;
    if (name == "--headless") o.headless = true;
    if (name == "--stats") o.stats = true;
    if (name == "--write-settings") o.writeSettings = true;
    if (name == "--help") o.help = true;
    if (name == "--version") o.version = true;
    if (name == "--scores") o.scores = true;
    if (name == "--check") o.check = true;
    if (name == "--keep") o.keep = true;
    if (name == "--no-keep") o.noKeep = true;
    if (name == "--daily") o.daily = true;
}

// Points into `o`, so the result is good only as long as `o` is. The last return serves --tones,
// but also any File rule without a line above: its file name would land in o.tones.
std::string* fileOf(Options& o, std::string_view name) {
    if (name == "--record") return &o.record;
    if (name == "--playdemo") return &o.playDemo;
    if (name == "--timedemo") return &o.timeDemo;
    if (name == "--screenshot") return &o.screenshot;
    if (name == "--dump-state") return &o.dumpState;
    if (name == "--dump-screen") return &o.dumpScreen;
    if (name == "--trace") return &o.trace;
    if (name == "--settings") return &o.settings;
    if (name == "--video") return &o.video;
    if (name == "--submit") return &o.submit;
    return &o.tones;
}

// The value of one option into `o`; an error line, or empty.
std::string setValue(Options& o, const OptionRule& rule, std::string_view value) {
    // Made before the value is looked at, so that the numeric cases can all return the same
    // message.
    const std::string bad =
        std::string(rule.name) + ": " + quoted(value) + " is not " + valueWanted(rule.kind);
    switch (rule.kind) {
        case Kind::Scale: {
            int n = 0;
            // 0 is let through as the largest that fits, and a negative number has already failed
            // in wholeNumber. So 0 and 16 pass and 17 does not.
            if (!wholeNumber(value, n) || n > kMaxScale) return bad;
            o.scale = n;
            break;
        }
        case Kind::VideoScale: {
            int n = 0;
            // Unlike the window's scale, 0 has no meaning for a video and is refused.
            if (!wholeNumber(value, n) || n < 1 || n > kMaxVideoScale) return bad;
            o.videoScale = n;
            break;
        }
        case Kind::Speed: {
            double p = 0;
            if (!decimalNumber(value, p) || p < kMinSpeed || p > kMaxSpeed) return bad;
            o.speedPercent = p;
            break;
        }
        case Kind::Frames: {
            std::uint64_t n = 0;
            // 0 in Options::frames stands for no limit, so a typed 0 is refused rather than
            // letting the run go on without end.
            if (!wholeNumber(value, n) || n < 1) return bad;
            o.frames = n;
            break;
        }
        case Kind::File:
            // Reached with "--record=", for instance. An empty string in Options means that the
            // option was not given, so storing it would silently drop the request.
            if (value.empty()) return std::string(rule.name) + " needs " + valueWanted(rule.kind);
            *fileOf(o, rule.name) = std::string(value);
            break;
        case Kind::Board:
            // An empty answer means the address is accepted; otherwise the answer is the reason,
            // and it ends the error line. The address is reduced to its base only after this check
            // has passed.
            if (const std::string why = boardUrlProblem(value); !why.empty())
                return std::string(rule.name) + ": " + quoted(value) + ": " + why;
            o.boardUrl = boardUrlBase(value);
            break;
        case Kind::Name:
            if (const std::string why = boardNameProblem(value); !why.empty())
                return std::string(rule.name) + ": " + quoted(value) + ": " + why;
            o.boardName = std::string(value);
            break;
        case Kind::Flag:
            break;
    }
    return {};
}

}  // namespace

// When an option is repeated, the last value wins. Values are copied into strings, so the result
// does not depend on the arguments' memory. After a failure `options` still holds what was read up
// to that point, so look at `error` first.
ParsedOptions parseOptions(const std::vector<std::string_view>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    // Returns a copy of `parsed` with the message in it, so that "return fail(...)" both reports
    // and ends the parse.
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    // Needed because videoScale is 3 by default: from the field alone, "--video-scale 3" could not
    // be told from no option at all.
    bool videoScaleGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The length test also refuses the empty argument and a bare "--", which would leave no
        // name to look up.
        if (arg.size() < 3 || arg.substr(0, 2) != "--")
            return fail("unexpected argument " + quoted(arg) +
                        ": the game takes only options (see kelvotrane --help)");
        // Only the first '=' divides, so "--record=a=b" names the file "a=b". Without one, eq is
        // npos and the name is the whole argument.
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const OptionRule* rule = nullptr;
        for (const OptionRule& s : kOptionRules)
            if (s.name == name) rule = &s;
        if (rule == nullptr)
            return fail("unknown option " + quoted(name) + " (see kelvotrane --help)");
        if (rule->kind == Kind::Flag) {
            // Even an empty value is refused, as in "--mute=".
            if (eq != std::string_view::npos) return fail(std::string(name) + " takes no value");
            setFlag(o, name);
            continue;
        }
        std::string_view value;
        // --board alone may do without its value: when it comes last or another option follows. In
        // "--board --daily" it sets showBoard and leaves --daily for the next round. "--board="
        // does not count as bare and goes on to the address check.
        if (rule->kind == Kind::Board && eq == std::string_view::npos &&
            (i + 1 == args.size() || args[i + 1].substr(0, 2) == "--")) {
            o.showBoard = true;  // no address: the board is the command
            continue;
        }
        if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size() && args[i + 1].substr(0, 2) != "--") {
            // Moves past the value so that the loop does not read it as an option. A value that
            // begins with "--" can be given only in the '=' form; one with a single dash is taken
            // here, so "--scale -1" gets the message about the number.
            value = args[++i];
        } else {
            return fail(std::string(name) + " needs a value: " + valueWanted(rule->kind));
        }
        if (rule->kind == Kind::VideoScale) videoScaleGiven = true;
        std::string error = setValue(o, *rule, value);
        if (!error.empty()) return fail(std::move(error));
    }
    if (!o.playDemo.empty() && !o.timeDemo.empty())
        return fail("--playdemo and --timedemo replay a demo each: give only one of them");
    const struct {
        bool one, other;
        const char* names;
    } opposites[] = {{o.keep, o.noKeep, "--keep and --no-keep"},
                     {o.fullscreen, o.windowed, "--fullscreen and --windowed"},
                     {!o.keepAspect, o.aspect, "--no-aspect and --aspect"},
                     {o.mute, o.sound, "--mute and --sound"}};
    for (const auto& pair : opposites)
        if (pair.one && pair.other)
            return fail(std::string(pair.names) + " say opposite things: give only one of them");
    // From here on check implies scores, so copying it into `alone` below lets nothing else
    // through.
    if (o.check && !o.scores) return fail("--check goes with --scores");
    if (o.scores) {
        // Holds the defaults plus the fields allowed beside --scores. Comparing it whole means a
        // field added to Options is refused here until it is copied too. What counts is the value,
        // not whether an option was typed: "--scores --mute" differs and fails, while "--scores
        // --speed 100" equals the default and passes.
        Options alone;
        alone.scores = true;
        alone.check = o.check;
        // The board's answers give each kept game's status there.
        alone.boardUrl = o.boardUrl;
        // With --help or --version the comparison is waived, so either may stand beside other
        // options.
        alone.settings = o.settings;
        if (!(o == alone) && !o.help && !o.version)
            return fail(
                "--scores prints the table and plays nothing: give it alone, or with "
                "--check");
    }
    // What only chooses the board, its name and the settings goes with these commands.
    if (o.showBoard || !o.submit.empty()) {
        Options alone;
        alone.showBoard = o.showBoard;
        alone.submit = o.submit;
        alone.boardUrl = o.boardUrl;
        alone.boardName = o.boardName;
        alone.settings = o.settings;
        // Allowed only with the bare --board, where it selects the day's best; beside --submit it
        // makes the comparison fail.
        alone.daily = o.showBoard && o.daily;
        // Has to be asked separately: both fields are copied into `alone`, so the comparison below
        // would not notice the two together.
        if (o.showBoard && !o.submit.empty())
            return fail(
                "--board prints the board and --submit sends a demo: give only one of them");
        if (!(o == alone) && !o.help && !o.version)
            return fail(std::string(o.showBoard ? "--board without an address prints the board"
                                                : "--submit sends a demo") +
                        " and plays nothing: give it alone, with --board URL, --name and "
                        "--settings");
    }
    // With showBoard, --daily only chooses what is printed; the conflicts below concern a run that
    // is played.
    if (o.daily && !o.showBoard) {
        if (!o.playDemo.empty() || !o.timeDemo.empty())
            return fail("--daily plays the day's run and a demo replays its own: give only one");
        if (o.noKeep)
            return fail(
                "--daily plays for the board, which gets the games kept: give no --no-keep");
    }
    if (videoScaleGiven && o.video.empty())
        return fail("--video-scale sets the size of a video: give --video FILE too");
    return parsed;
}

// The options come from the table, so a new rule shows up here by itself, while the usage, keys
// and files are fixed text.
std::string usageText() {
    std::string text =
        "usage: kelvotrane [OPTION]...\n"
        "An arcade shooter. Its picture files are looked for in the working directory, beside the\n"
        "program, then in its installed data folder.\n\n";
    for (const OptionRule& s : kOptionRules) {
        std::string left = "  ";
        left += s.name;
        if (!s.value.empty()) {
            left += ' ';
            left += s.value;
        }
        // The help starts in column 26. "  --scale N" has 11 characters and gets 15 spaces; the
        // longest now, "  --dump-screen FILE.json", has 25 and gets one. A longer entry would push
        // its own help to the right, two spaces after it.
        if (left.size() < 26)
            left.resize(26, ' ');
        else
            left += "  ";
        // A help of two lines goes on under its first.
        std::string help(s.help);
        // The search goes on behind the line break just handled, and the inserted spaces hold
        // none, so each is indented once. The 26 must match the column width above.
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(26, ' '));
        text += left + help + "\n";
    }
    text +=
        "\nKeys: Left and Right glide, Down fires, F1 quits, Escape quits during the game over.\n"
        "Gamepads: the D-pad or left stick glides, A or the right trigger fires, Start is Enter,\n"
        "Back is Escape, Back and Start together quit. The settings file can change them all.\n"
        "A demo is a text file: 'kelvotrane-demo 1', 'clock SECONDS', 'rules N' (the version of\n"
        "the rules it was played by), then one line per press, 'UNITS KEY' (delay units of 4 us\n"
        "since start) or 'frame N KEY'.\n"
        "At each game over a game among the ten best is kept, with its demo, in\n"
        "$XDG_DATA_HOME/kelvotrane (by default ~/.local/share/kelvotrane), and with a board\n"
        "set (--board URL or the settings' [board] url) sent to it from the outbox there.\n";
    return text;
}

}  // namespace kv
