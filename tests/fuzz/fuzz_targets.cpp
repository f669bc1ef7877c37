/*
 * Takes one raw input at a time, turns it into a sprite set, demo, settings or score table, and
 * ends the process as soon as a rule does not hold. The three text targets share a path: parse,
 * check the error and stop if the text is refused, otherwise check the result, write it out again,
 * parse that and compare the two. The sprite target goes through two files on disk and the global
 * machine, so it resets the machine first and detaches its own backend on each return. The helpers
 * of the unnamed namespace report nothing back; they return only when all is well.
 */
#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "host/headless_backend.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/program.h"
#include "records/board_address.h"
#include "records/demo_file.h"
#include "records/score_table.h"
#include "records/settings.h"
#include "sprites/image_layout.h"
#include "sprites/sprite_set.h"

namespace kv {

namespace {

// Aborts instead of throwing, so that no catch clause can swallow a broken rule. As it never
// returns, code after a failed check may rely on what was checked, and a catch block ending in it
// needs no return.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// The mode "wb" empties a file left by the input before, so no old bytes trail a shorter one. With
// size 0 the file is still made, only empty.
void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) broken(std::string("cannot write ") + name);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) broken("short write");
    std::fclose(f);
}

// The user sees exactly one line, so a report must be one.
void checkReport(const ProgramExit& e) {
    if (e.status != 1) broken("status " + std::to_string(e.status));
    if (e.message.empty() || e.message.find('\n') != std::string::npos)
        broken("report is not one line: " + e.message);
}

// Every pixel inside the drawn part of the image is the image's, every other one untouched.
void checkPut(std::span<const std::int16_t> image, long long left, long long top) {
    const int width = image[0];
    const int height = image[1];
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            // Screen position turned into image position: with left -20, screen column 0 shows
            // image column 20, and the 20 columns before it are cut off. The casts to int below
            // are reached only when both values lie inside the image.
            const long long col = x - left, row = y - top;
            const bool inside = col >= 0 && col < width && row >= 0 && row < height;
            const int want =
                inside ? imagePixel(image, static_cast<int>(col), static_cast<int>(row)) : 0;
            if (machine().pixel(x, y) != want)
                broken("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(machine().pixel(x, y)) + ", not " + std::to_string(want));
        }
    }
}

void checkOneLine(const std::string& what, const std::string& line) {
    if (line.empty() || line.find('\n') != std::string::npos)
        broken(what + " is not one line: " + line);
}

// Puts s in quotes with a backslash before each quote and backslash, so that a"b becomes "a\"b".
// Other characters go out as they are.
std::string tomlString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// `name` turns an item into its text: the keys pass through unchanged, the gamepad bindings go
// through padBindingName.
template <class List, class Name>
std::string tomlList(const List& list, Name name) {
    std::string out = "[";
    for (const auto& item : list) {
        // The bracket alone has size 1 and each item adds at least its two quotes, so a greater
        // size means an item came before. An empty list gives [].
        if (out.size() > 1) out += ", ";
        out += tomlString(name(item));
    }
    return out + "]";
}

// Every setting of `s`, each control's list given in full.
std::string settingsAsToml(const Settings& s) {
    std::string t = "[window]\nscale = " + std::to_string(s.scale) +
                    "\nfullscreen = " + (s.fullscreen ? "true" : "false") +
                    "\naspect = " + (s.keepAspect ? "\"4:3\"" : "\"square\"") +
                    "\n[sound]\nmute = " + (s.mute ? "true" : "false") +
                    "\nvolume = " + std::to_string(s.volumePercent) +
                    "\n[repeat]\ndelay_ms = " + std::to_string(s.repeat.delayMs) +
                    "\nrate = " + std::to_string(s.repeat.ratePerSecond) + "\n[keys]\n";
    for (Control c : kControls)
        t += std::string(controlName(c)) + " = " +
             tomlList(s.keys.of(c), [](const std::string& k) { return k; }) + "\n";
    t += "[gamepad]\n";
    for (Control c : kControls)
        t += std::string(controlName(c)) + " = " + tomlList(s.pad.of(c), padBindingName) + "\n";
    t += "[board]\nurl = " + tomlString(s.boardUrl) + "\nname = " + tomlString(s.boardName) +
         "\nticket_wait_ms = " + std::to_string(s.ticketWaitMs) + "\n";
    return t;
}

// Compares field by field. A new setting must be added both here and in settingsAsToml, or a
// change to it on the way out and back goes unnoticed.
bool sameSettings(const Settings& a, const Settings& b) {
    return a.scale == b.scale && a.fullscreen == b.fullscreen && a.keepAspect == b.keepAspect &&
           a.mute == b.mute && a.volumePercent == b.volumePercent &&
           a.repeat.delayMs == b.repeat.delayMs &&
           a.repeat.ratePerSecond == b.repeat.ratePerSecond && a.keys.controls == b.keys.controls &&
           a.pad.controls == b.pad.controls && a.boardUrl == b.boardUrl &&
           a.boardName == b.boardName && a.ticketWaitMs == b.ticketWaitMs;
}

// Both ends of each range are allowed, so scale 0 and scale 16 pass. An empty board address or
// name passes untested; the two problem functions return an empty text when they find nothing
// wrong.
void checkSettings(const Settings& s) {
    if (s.scale < 0 || s.scale > 16) broken("scale " + std::to_string(s.scale));
    if (s.volumePercent < 0 || s.volumePercent > 100)
        broken("volume " + std::to_string(s.volumePercent));
    if (s.repeat.delayMs < 50 || s.repeat.delayMs > 2000)
        broken("repeat delay " + std::to_string(s.repeat.delayMs));
    if (s.ticketWaitMs < kTicketWaitLeastMs || s.ticketWaitMs > kTicketWaitMostMs)
        broken("ticket wait " + std::to_string(s.ticketWaitMs));
    if (s.repeat.ratePerSecond < 1 || s.repeat.ratePerSecond > 100)
        broken("repeat rate " + std::to_string(s.repeat.ratePerSecond));
    if (!s.boardUrl.empty() && !boardUrlProblem(s.boardUrl).empty())
        broken("board address '" + s.boardUrl + "'");
    if (!s.boardName.empty() && !boardNameProblem(s.boardName).empty())
        broken("board name '" + s.boardName + "'");
    std::set<std::string> keys;
    for (Control c : kControls) {
        for (const std::string& k : s.keys.of(c)) {
            // The name must be its own normal form. Otherwise two spellings of one key would both
            // enter the set below and the duplicate would not be seen. A key listed twice fails
            // even within one control.
            if (keyNamed(k) != k) broken("key '" + k + "' is not as the settings write it");
            if (!keys.insert(k).second) broken("key '" + k + "' gives two presses");
        }
    }
    // A button alone, or a chord's pair in either order, gives one control at most; a button
    // that glides or fires is in no chord.
    std::map<std::pair<PadButton, PadButton>, Control> claimed;
    // Buttons bound alone to a control that repeats. The set must be complete before chords are
    // tested against it, as a chord may belong to an earlier control than the button alone; hence
    // the second loop.
    std::set<PadButton> repeating;
    for (Control c : kControls) {
        for (const PadBinding& b : s.pad.of(c)) {
            if (padBindingNamed(padBindingName(b)) != b)
                broken("button '" + padBindingName(b) + "' does not read back");
            // A button alone is stored as a pair with itself, which gives both kinds of binding
            // one sort of map key.
            const PadButton second = b.second.value_or(b.first);
            // minmax puts the pair in one order, so X with Y and Y with X meet at the same entry.
            // emplace keeps an existing entry and returns it: a different control there is a
            // clash, while the same control listed twice passes.
            if (claimed.emplace(std::minmax(b.first, second), c).first->second != c)
                broken("button '" + padBindingName(b) + "' gives two presses");
            if (repeats(c) && !b.second) repeating.insert(b.first);
        }
    }
    for (Control c : kControls)
        for (const PadBinding& b : s.pad.of(c))
            if (b.second && (repeating.count(b.first) != 0 || repeating.count(*b.second) != 0))
                broken("chord '" + padBindingName(b) + "' holds a button that glides or fires");
}

// The least game that passes has score 0, level 1 and 1 frame.
void checkEntry(const ScoreEntry& e) {
    if (e.score < 0 || e.level < 1 || e.frames < 1)
        broken("game of score " + std::to_string(e.score) + ", level " + std::to_string(e.level) +
               ", frames " + std::to_string(e.frames));
    if (!isTableDate(e.date)) broken("date '" + e.date + "'");
    // The demo's name is joined to the folder of demos: it must stay inside it.
    if (!isDemoName(e.demo) || e.demo.find('/') != std::string::npos || e.demo[0] == '.')
        broken("demo '" + e.demo + "'");
}

}  // namespace

void fuzzSettings(const std::uint8_t* data, std::size_t size) {
    // A null pointer with size 0 is a valid empty view, so the empty input needs no special case.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string file = "settings.toml";
    SettingsRead read;
    try {
        read = parseSettings(text, file);
    } catch (const std::exception& e) {
        broken(std::string("reading threw: ") + e.what());
    }
    for (const std::string& p : read.problems) {
        checkOneLine("a problem", p);
        // rfind with position 0 can match only at the start, so this asks whether the problem
        // begins with the file's name and a colon.
        if (p.rfind(file + ":", 0) != 0) broken("a problem does not name the file: " + p);
    }
    // Damaged text does not end the run here: whatever problems were found, the settings that came
    // back must still keep to their ranges and survive the round trip.
    checkSettings(read.settings);
    const std::string written = settingsAsToml(read.settings);
    const SettingsRead again = parseSettings(written, file);
    if (!again.problems.empty())
        broken("the settings read, written out, do not read back: " + again.problems.front() +
               "\n" + written);
    if (!sameSettings(again.settings, read.settings))
        broken("the settings read, written out, read back otherwise:\n" + written);
}

void fuzzScoreTable(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScoreEntry> entries;
    try {
        entries = parseScoreTable(text);
    } catch (const ScoreTableError& e) {
        std::size_t lines = 0;
        for (std::string_view rest = text; !rest.empty(); ++lines) {
            const std::size_t eol = rest.find('\n');
            rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        }
        if (e.line < 1 || static_cast<std::size_t>(e.line) > lines + 1)
            broken("error on line " + std::to_string(e.line) + " of " + std::to_string(lines));
        checkOneLine("the reason", e.reason);
        return;
    }
    // The second parse is compared with these entries, so their own rules are checked first; equal
    // but wrong tables would pass the comparison.
    if (entries.size() > kKeptGames) broken(std::to_string(entries.size()) + " games kept");
    std::set<std::string> demos;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        checkEntry(entries[i]);
        // Equal scores may stand next to each other; only a rise is an error.
        if (i > 0 && entries[i - 1].score < entries[i].score) broken("not best first");
        if (!demos.insert(entries[i].demo).second) broken("demo " + entries[i].demo + " twice");
    }
    const std::string written = formatScoreTable(entries);
    std::vector<ScoreEntry> again;
    try {
        again = parseScoreTable(written);
    } catch (const ScoreTableError& e) {
        broken("a table written from a good one does not read: line " + std::to_string(e.line) +
               ": " + e.reason);
    }
    if (again != entries) broken("the table changed once written");
    // A game below the tenth best has no place; one that ties the last goes after it.
    const std::optional<std::size_t> place = placeInTable(entries, 0);
    if (place && *place > entries.size()) broken("a place past the end of the table");
    // checkEntry has ruled out scores below 0, so a score of 0 can at best tie the last game of a
    // full table and never gets in.
    if (entries.size() == kKeptGames && place) broken("a place in a full table for a score of 0");
}

void fuzzSpriteSet(const std::uint8_t* data, std::size_t size) {
    // Without the whole prefix there is neither a length nor a place, so such an input is passed
    // over.
    if (size < kSpriteInputPrefix) return;
    const std::size_t rest = size - kSpriteInputPrefix;
    // The low byte comes first: 0x34, 0x12 is 0x1234, or 4660.
    std::size_t setBytes = data[0] | (static_cast<std::size_t>(data[1]) << 8);
    // A length beyond the input is cut to what is there: 300 with 200 bytes left gives a .SET file
    // of 200 bytes and an empty .GRH file.
    if (setBytes > rest) setBytes = rest;
    // left runs from -100 to 410 in steps of 2, top from -28 to 227.
    const long long left = 2LL * data[2] - 100;
    const long long top = static_cast<long long>(data[3]) - 28;
    const std::uint8_t* files = data + kSpriteInputPrefix;
    writeFile("F.SET", files, setBytes);
    writeFile("F.GRH", files + setBytes, rest - setBytes);

    HeadlessBackend headless;
    Machine& m = machine();
    // Clears what the input before had drawn; checkPut expects 0 around the image.
    m = Machine{};
    m.backend = &headless;
    SpriteSet set{};
    try {
        loadSpriteSet("F", set);
    } catch (const ProgramExit& e) {
        checkReport(e);
        // The machine outlives this call but `headless` does not, so the pointer must be taken
        // back on this return and on the last one.
        m.backend = nullptr;
        return;
    }
    // putImage and checkPut go by the image's width and height, so these are tested against the
    // span before either runs.
    const std::span<const std::int16_t> image = imageOf(set);
    // A set that loads holds the whole of its image 0.
    if (image.size() < 2 || image[0] <= 0 || image[1] <= 0 ||
        imageWords(image[0], image[1]) > image.size())
        broken("loaded an image 0 that does not fit its set");
    putImage(static_cast<double>(left), static_cast<double>(top), image);
    checkPut(image, left, top);
    m.backend = nullptr;
}

void fuzzDemo(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Demo demo;
    try {
        demo = parseDemo(text);
    } catch (const DemoError& e) {
        if (e.line < 1 || e.reason.empty() || e.reason.find('\n') != std::string::npos)
            broken("bad error: line " + std::to_string(e.line) + ": " + e.reason);
        return;
    }
    // A demo without a start is written with the default one, and the comparison further down
    // treats the two as equal.
    std::string written = demoHeader(demo.clockSeconds, demo.start.value_or(GameStart{}));
    for (const ScriptedPress& p : demo.presses) {
        if (p.kind == ScriptedPress::Kind::AtTime) {
            written += pressLine(p.at, p.key);
        } else {
            written += "frame " + std::to_string(p.frame) + " " + pressName(p.key) + "\n";
        }
    }
    // The start states are written after all the presses, whatever their order in the input; the
    // comparisons go through each list by itself.
    for (const StartState& s : demo.startStates) written += startStateLine(s.at, s.randomState);
    Demo again;
    try {
        again = parseDemo(written);
    } catch (const DemoError& e) {
        broken("a demo written from a good one does not read: line " + std::to_string(e.line) +
               ": " + e.reason);
    }
    // The clock line is written to the millisecond; once written it stays.
    if (formatClock(again.clockSeconds) != formatClock(demo.clockSeconds))
        broken("clock changed: " + formatClock(demo.clockSeconds));
    // A game from program start is written as version 1, which has no start lines.
    if (again.start.value_or(GameStart{}) != demo.start.value_or(GameStart{}))
        broken("the game's start changed");
    if (again.presses.size() != demo.presses.size()) broken("press count changed");
    for (std::size_t i = 0; i < demo.presses.size(); ++i) {
        const ScriptedPress& a = demo.presses[i];
        const ScriptedPress& b = again.presses[i];
        // Only the field that the press's kind uses is compared, the time or the frame.
        if (a.kind != b.kind || a.key != b.key ||
            (a.kind == ScriptedPress::Kind::AtTime ? a.at != b.at : a.frame != b.frame))
            broken("press " + std::to_string(i + 1) + " changed");
    }
    // The sizes must agree before the loop, which indexes both lists by the first one's length.
    if (again.startStates.size() != demo.startStates.size()) broken("start state count changed");
    for (std::size_t i = 0; i < demo.startStates.size(); ++i)
        if (again.startStates[i].at != demo.startStates[i].at ||
            again.startStates[i].randomState != demo.startStates[i].randomState)
            broken("start state " + std::to_string(i + 1) + " changed");
}

}  // namespace kv
