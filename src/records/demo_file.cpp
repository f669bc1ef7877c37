#include "records/demo_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "core/rules_version.h"
#include "machine/program.h"
#include "records/text_words.h"

namespace kv {

namespace {

constexpr std::string_view kMagic = "kelvotrane-demo 1";
constexpr std::string_view kGameMagic = "kelvotrane-demo 2";
// Keeps parseUnits within 64 bits: nine digits give a numerator below 10^9, and twice that times
// 4000 ns is below 10^13.
constexpr int kMaxFractionDigits = 9;
// The latest press time a demo may give, a unit short of the largest, so that adding a unit to
// it cannot overflow.
constexpr VirtualNs kMaxDemoNs = std::numeric_limits<VirtualNs>::max() - kDelayUnitNs;
// 1 ns is 0.00025 delay units: 25 hundred-thousandths.
constexpr VirtualNs kHundredThousandthsPerNs = 100000 / kDelayUnitNs;
// No run plays this many frames (a frame takes 8 ms at least), nor this long (146 years):
// a game begun below them cannot overflow its counts and its clock as it goes on.
constexpr std::uint64_t kMaxFramesBefore = 1ULL << 53;
constexpr VirtualNs kMaxStartNs = VirtualNs{1} << 62;

// Unlike std::isdigit, this ignores the locale and takes a negative char without trouble.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal of the form DIGITS[.DIGITS], split into its two parts.
bool splitDecimal(std::string_view text, std::string_view& whole, std::string_view& fraction) {
    // With no dot, find gives npos and substr(0, npos) takes the whole text. "12" and "12.5" pass,
    // while "12." and ".5" fail because a part is empty.
    const std::size_t dot = text.find('.');
    whole = text.substr(0, dot);
    fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (whole.empty()) return false;
    if (dot != std::string_view::npos && fraction.empty()) return false;
    for (char c : whole)
        if (!isDigit(c)) return false;
    for (char c : fraction)
        if (!isDigit(c)) return false;
    return true;
}

std::string keyList() {
    return "F1, Left, Right, Down, Escape, Enter, Space or one printable character";
}

// Needs at least one word in w. The first word decides the form: "frame" makes a press tied to a
// frame number, anything else has to be a time.
void parsePress(const std::vector<std::string_view>& w, ScriptedPress& press) {
    std::string_view key;
    if (w[0] == "frame") {
        if (w.size() != 3) throw DemoError{0, "expected 'frame N KEY'"};
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), n);
        // from_chars stops quietly at the first character it cannot use, so "12x" is caught by
        // comparing end with the end of the word. A number too large for 64 bits shows up in ec.
        if (!isDigit(w[1][0]) || ec != std::errc{} || end != w[1].data() + w[1].size() || n < 1)
            throw DemoError{
                0, "frame number '" + std::string(w[1]) + "' is not a whole number of 1 or more"};
        press.kind = ScriptedPress::Kind::AtFrame;
        press.frame = n;
        key = w[2];
    } else {
        if (w.size() != 2) throw DemoError{0, "expected 'UNITS KEY' or 'frame N KEY'"};
        // The time is kept in ns, not in the units the file gives: "1250.5" becomes 5002000.
        VirtualNs ns = 0;
        if (!parseUnits(w[0], ns))
            throw DemoError{0,
                            "'" + std::string(w[0]) +
                                "' is not a time in delay units (a decimal number such as 1250.5)"};
        press.kind = ScriptedPress::Kind::AtTime;
        press.at = ns;
        key = w[1];
    }
    const std::optional<Press> named = pressNamed(key);
    if (!named)
        throw DemoError{0, "unknown key '" + std::string(key) + "' (expected " + keyList() + ")"};
    press.key = *named;
}

}  // namespace

// Exact, with no rounding: one ns is 25 of the fifth decimal place, so five digits hold any
// remainder. 5002000 ns is 1250 units and 2000 ns over, 2000 * 25 = 50000, which is shown as
// "1250.5".
std::string formatUnits(VirtualNs ns) {
    static_assert(kDelayUnitNs * kHundredThousandthsPerNs == 100000);
    std::string out = std::to_string(ns / kDelayUnitNs);
    VirtualNs fraction = (ns % kDelayUnitNs) * kHundredThousandthsPerNs;  // in 1e-5 units
    if (fraction == 0) return out;
    char digits[6] = "00000";
    // Filled from the right so that leading zeros stay: 1 ns gives 25, then "00025", and so
    // "0.00025".
    for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    // The fraction is not 0 here, so stripping zeros stops at a digit and shown does not run
    // empty.
    std::string_view shown(digits, 5);
    while (shown.back() == '0') shown.remove_suffix(1);
    out += '.';
    out += shown;
    return out;
}

// Sets ns on success alone; a caller's value is untouched when the text is refused.
bool parseUnits(std::string_view text, VirtualNs& ns) {
    std::string_view whole, fraction;
    if (!splitDecimal(text, whole, fraction) || fraction.size() > kMaxFractionDigits) return false;
    VirtualNs units = 0;
    for (char c : whole) {
        units = units * 10 + (c - '0');
        // Tested after each digit, so units is still small enough for the next multiplication by
        // 10 however long the text is.
        if (units > kMaxDemoNs / kDelayUnitNs) return false;
    }
    VirtualNs numerator = 0;
    VirtualNs scale = 1;
    for (char c : fraction) {
        numerator = numerator * 10 + (c - '0');
        scale *= 10;
    }
    // Round half up to whole ns.
    const VirtualNs fractionNs = (2 * numerator * kDelayUnitNs + scale) / (2 * scale);
    // The limit is on the time itself, not its whole units, so that every time read is one
    // that formatUnits writes back readably.
    if (units * kDelayUnitNs > kMaxDemoNs - fractionNs) return false;
    ns = units * kDelayUnitNs + fractionNs;
    return true;
}

// Wraps the time into one day, so that parseClock takes the result: 86400 becomes "0.000" and -1
// becomes "86399.000". Infinity and NaN count as midnight.
std::string formatClock(double seconds) {
    constexpr long long kDayMs = 86400LL * 1000;
    // Rounded to ms before the wrap: 86399.9996 becomes 86400000 ms and then 0, where rounding
    // afterwards could print 86400.000.
    long long ms = std::isfinite(seconds) ? std::llround(seconds * 1000) : 0;
    ms %= kDayMs;
    if (ms < 0) ms += kDayMs;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

bool parseClock(std::string_view text, double& seconds) {
    std::string_view whole, fraction;
    // Here for its check alone, as the parts go unused: from_chars would also take an exponent, a
    // minus sign, "inf" or "nan".
    if (!splitDecimal(text, whole, fraction)) return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    // Tested on the converted value, so a decimal just under 86400 that rounds up to it as a
    // double is refused too.
    if (!(value >= 0 && value < 86400)) return false;
    seconds = value;
    return true;
}

namespace {

// Matched by key alone in pressName, whereas a NamedCode has to match the whole press.
struct NamedKey {
    std::string_view name;
    Press::Key key;
};
constexpr NamedKey kNamedKeys[] = {
    {"F1", Press::Key::F1},       {"Left", Press::Key::Left},     {"Right", Press::Key::Right},
    {"Down", Press::Key::Down},   {"Escape", Press::Key::Escape}, {"Enter", Press::Key::Enter},
    {"Space", Press::Key::Space},
};

// Keys that type a control character, and keys without a character, by their scan code.
struct NamedCode {
    std::string_view name;
    Press press;
};
// Names must differ from those in kNamedKeys, which is searched first: "F1" gives Press::Key::F1,
// "KeyF1" the press with scan code 0x3B. They also need two characters or more, since pressNamed
// reads a single one as itself.
constexpr NamedCode kNamedCodes[] = {
    {"Tab", Press::typed('\t')},
    {"Backspace", Press::typed('\b')},
    {"Up", Press::extended(0x48)},
    // The keys of the controls when the settings gave their controls to other keys.
    {"ArrowLeft", Press::extended(0x4B)},
    {"ArrowRight", Press::extended(0x4D)},
    {"ArrowDown", Press::extended(0x50)},
    {"KeyF1", Press::extended(0x3B)},
    {"Home", Press::extended(0x47)},
    {"PageUp", Press::extended(0x49)},
    {"Keypad5", Press::extended(0x4C)},
    {"End", Press::extended(0x4F)},
    {"PageDown", Press::extended(0x51)},
    {"Insert", Press::extended(0x52)},
    {"Delete", Press::extended(0x53)},
    {"F2", Press::extended(0x3C)},
    {"F3", Press::extended(0x3D)},
    {"F4", Press::extended(0x3E)},
    {"F5", Press::extended(0x3F)},
    {"F6", Press::extended(0x40)},
    {"F7", Press::extended(0x41)},
    {"F8", Press::extended(0x42)},
    {"F9", Press::extended(0x43)},
    {"F10", Press::extended(0x44)},
    {"F11", Press::extended(static_cast<char>(0x85))},
    {"F12", Press::extended(static_cast<char>(0x86))},
};

std::string rulesLine() {
    return "rules " + std::to_string(kRulesVersion) + "\n";
}

// The line after the header: the version of the rules the game was played by, 1 or more.
void parseRulesLine(const std::vector<std::string_view>& w, int& version) {
    // A wrong count of words leaves value empty, so one message covers a missing number, a surplus
    // word and a bad number.
    const std::string_view value = w.size() == 2 ? w[1] : std::string_view{};
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), version);
    if (value.empty() || !isDigit(value[0]) || ec != std::errc{} ||
        end != value.data() + value.size() || version < 1)
        throw DemoError{
            0, "expected 'rules N': the version of the rules, a whole number of 1 or more"};
}

// 'UNITS random HEX' among the presses of a recorded run.
StartState parseStartStateLine(const std::vector<std::string_view>& w) {
    StartState s;
    if (!parseUnits(w[0], s.at) || s.at > kMaxStartNs || !parseRandomState(w[2], s.randomState))
        throw DemoError{0,
                        "expected 'UNITS random HEX': the time a game left its title and the "
                        "random generator's state it started from, 1 to 8 hexadecimal digits, "
                        "not 0"};
    return s;
}

// Lines 3 to 5 of a demo of one game: where in its run the game began.
void parseStartLine(int lineNo, const std::vector<std::string_view>& w, GameStart& start) {
    // Stays empty when the count of words is wrong, which keeps w[1] from being read past the end;
    // each branch then refuses the line.
    const std::string_view value = w.size() == 2 ? w[1] : std::string_view{};
    if (lineNo == 3) {
        if (w.size() != 2 || w[0] != "start" || !parseUnits(value, start.at) ||
            start.at > kMaxStartNs)
            throw DemoError{0, "expected 'start UNITS': the virtual time the game began at"};
    } else if (lineNo == 4) {
        // The limit itself is allowed: 2^53 frames pass, one more does not.
        const auto [end, ec] =
            std::from_chars(value.data(), value.data() + value.size(), start.framesBefore);
        if (w.size() != 2 || w[0] != "frames" || value.empty() || !isDigit(value[0]) ||
            ec != std::errc{} || end != value.data() + value.size() ||
            start.framesBefore > kMaxFramesBefore)
            throw DemoError{0, "expected 'frames N': the frames played before the game began"};
    } else {
        if (w.size() != 2 || w[0] != "random" || !parseRandomState(value, start.randomState))
            throw DemoError{0,
                            "expected 'random HEX': the random generator's state, 1 to 8 "
                            "hexadecimal digits, not 0"};
    }
}

// A whole number line after the rules line: 'speed PERCENT' or 'ticket ID'.
std::int64_t parseCountLine(const std::vector<std::string_view>& w, std::int64_t lowest,
                            std::int64_t highest, const char* expected) {
    // Digits that do not fit 64 bits set ec and are refused like any number outside lowest to
    // highest; both bounds are allowed. "speed 100000" passes, "speed 0" does not.
    const std::string_view value = w.size() == 2 ? w[1] : std::string_view{};
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || !isDigit(value[0]) || ec != std::errc{} ||
        end != value.data() + value.size() || n < lowest || n > highest)
        throw DemoError{0, expected};
    return n;
}

}  // namespace

// Names are matched exactly, including case. A single visible character stands for itself, so "5"
// is the typed digit and "Keypad5" the keypad's key; a space has to be written "Space", as words
// are split at blanks.
std::optional<Press> pressNamed(std::string_view name) {
    if (name.size() == 1 && name[0] > ' ' && name[0] <= '~') return Press::typed(name[0]);
    for (const NamedKey& k : kNamedKeys)
        if (k.name == name) return Press::of(k.key);
    for (const NamedCode& k : kNamedCodes)
        if (k.name == name) return k.press;
    return std::nullopt;
}

// The named tables go first, because Tab and Backspace have control characters that would not read
// back as a word. A press found in neither table is written as its character.
std::string pressName(Press press) {
    for (const NamedKey& k : kNamedKeys)
        if (k.key == press.key) return std::string(k.name);
    for (const NamedCode& k : kNamedCodes)
        if (k.press == press) return std::string(k.name);
    return std::string(1, press.character);
}

std::string demoHeader(double clockSeconds) {
    return std::string(kMagic) + "\nclock " + formatClock(clockSeconds) + "\n" + rulesLine();
}

std::string demoHeader(double clockSeconds, const GameStart& start) {
    if (start == GameStart{}) return demoHeader(clockSeconds);
    char random[16];
    std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(start.randomState));
    return std::string(kGameMagic) + "\nclock " + formatClock(clockSeconds) + "\nstart " +
           formatUnits(start.at) + "\nframes " + std::to_string(start.framesBefore) + "\nrandom " +
           random + "\n" + rulesLine();
}

// Speed has to come before ticket: parseDemo no longer takes a speed line once it has a ticket.
// The result goes between the header and the first press.
std::string demoPlayLines(std::optional<int> speedPercent, std::optional<std::int64_t> ticket) {
    std::string out;
    if (speedPercent) out += "speed " + std::to_string(*speedPercent) + "\n";
    if (ticket) out += "ticket " + std::to_string(*ticket) + "\n";
    return out;
}

// Nothing when the versions agree, otherwise a text that starts with the verb given: "Recorded"
// and a demo of version 3 give "Recorded with rules version 3; this game is" and the current
// version.
std::optional<std::string> otherRules(const Demo& demo, std::string_view verb) {
    if (demo.rulesVersion == kRulesVersion) return std::nullopt;
    return std::string(verb) + " with rules version " + std::to_string(demo.rulesVersion) +
           "; this game is " + std::to_string(kRulesVersion);
}

std::string pressLine(VirtualNs ns, Press press) {
    return formatUnits(ns) + " " + pressName(press) + "\n";
}

// A reseed to 0 starts the generator again, so it never reaches 0.
bool parseRandomState(std::string_view value, std::uint32_t& state) {
    // In base 16 from_chars takes no "0x": it stops at the x, and the comparison of end refuses
    // the word. state may be overwritten even when the result is false.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), state, 16);
    return !value.empty() && value.size() <= 8 && ec == std::errc{} &&
           end == value.data() + value.size() && state != 0;
}

// Makes the three-word line that parseDemo knows by its middle word, with the state padded to
// eight digits: 255 is written as 000000ff.
std::string startStateLine(VirtualNs at, std::uint32_t randomState) {
    char random[16];
    std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(randomState));
    return formatUnits(at) + " random " + random + "\n";
}

// Throws DemoError at the first line it cannot read, so a Demo that is returned was read to the
// end. Presses and start states keep the order of the file.
Demo parseDemo(std::string_view text) {
    Demo demo;
    int lineNo = 0;
    bool sawClock = false;
    bool ofOneGame = false;
    while (!text.empty()) {
        // Takes the line off the front of text, which is what brings the loop to its end.
        const std::string_view line = takeLine(text);
        ++lineNo;
        const std::vector<std::string_view> w = words(line);
        try {
            if (lineNo == 1) {
                // The line is compared as a whole, so an extra blank in the header is enough to
                // refuse the file.
                ofOneGame = line == kGameMagic;
                if (line != kMagic && !ofOneGame)
                    throw DemoError{0, "not a demo: the first line must be '" +
                                           std::string(kMagic) + "' (or '" +
                                           std::string(kGameMagic) + "' for one game of a run)"};
                continue;
            }
            if (lineNo == 2) {
                if (w.size() != 2 || w[0] != "clock" || !parseClock(w[1], demo.clockSeconds))
                    throw DemoError{0,
                                    "expected 'clock SECONDS' with the seconds since "
                                    "midnight, from 0 to below 86400"};
                sawClock = true;
                continue;
            }
            // Handled before blank lines are skipped: an empty line among the first five of such a
            // demo is an error, not a gap.
            if (ofOneGame && lineNo <= 5) {
                if (!demo.start) demo.start.emplace();
                parseStartLine(lineNo, w, *demo.start);
                continue;
            }
            // Blank lines are skipped but still counted, so error messages match the file.
            if (w.empty()) continue;
            // The rules line is optional, but has this one place. Further down, "rules 3" would go
            // to parsePress and be refused as a time.
            if (lineNo == (ofOneGame ? 6 : 3) && w[0] == "rules") {
                parseRulesLine(w, demo.rulesVersion);
                continue;
            }
            // Each at most once, before the first press.
            if (w[0] == "speed" && demo.presses.empty() && !demo.speedPercent && !demo.ticket) {
                demo.speedPercent = static_cast<int>(parseCountLine(
                    w, 1, 100000, "expected 'speed PERCENT': a whole number from 1 to 100000"));
                continue;
            }
            if (w[0] == "ticket" && demo.presses.empty() && !demo.ticket) {
                demo.ticket = parseCountLine(w, 1, std::numeric_limits<std::int64_t>::max(),
                                             "expected 'ticket ID': a whole number of 1 or more");
                continue;
            }
            // "frame" is left out so that a line such as "frame random Left" gets parsePress's
            // message about the frame number.
            if (w.size() == 3 && w[0] != "frame" && w[1] == "random") {
                // A demo of one game starts from its own random line, and goes on from there.
                if (ofOneGame)
                    throw DemoError{0,
                                    "'UNITS random HEX' belongs in a recorded run; a demo of one "
                                    "game starts from its 'random' line"};
                demo.startStates.push_back(parseStartStateLine(w));
                continue;
            }
            ScriptedPress press;
            parsePress(w, press);
            demo.presses.push_back(std::move(press));
        } catch (DemoError& e) {
            // The exception is caught by reference and rethrown with a bare throw, so the line
            // number set here travels on with it.
            e.line = lineNo;
            throw;
        }
    }
    // Tested before the clock, so an empty file gets its own message instead of one about a
    // missing line.
    if (lineNo == 0) throw DemoError{1, "the file is empty, not a demo"};
    if (!sawClock) throw DemoError{lineNo + 1, "the 'clock SECONDS' line is missing"};
    if (ofOneGame && lineNo < 5)
        throw DemoError{lineNo + 1,
                        "the lines 'start UNITS', 'frames N' and 'random HEX' of a "
                        "demo of one game are not all there"};
    return demo;
}

Demo readDemoFile(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Opened as binary so that the bytes reach parseDemo as they are on every platform. unique_ptr
    // does not call Closer when fopen gave null.
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        fatalError("cannot open the demo " + path + ": " + std::strerror(errno) +
                   " (check the file name)");
    std::string text;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        // A short read means the end of the file or an error; ferror below tells which, before any
        // of the text is parsed.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get()))
        fatalError("cannot read the demo " + path + ": " + std::strerror(errno));
    try {
        return parseDemo(text);
    } catch (const DemoError& e) {
        // The one place where line number, reason and path come together; parseDemo itself knows
        // nothing of files.
        fatalError("demo " + path + " line " + std::to_string(e.line) + ": " + e.reason);
    }
}

}  // namespace kv
