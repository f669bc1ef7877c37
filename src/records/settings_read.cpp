// The settings file read (toml++): only a run with a window reads it, and in the program this
// is the window module's, so that a run without one loads no toml++.
#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "records/board_address.h"
#include "records/nearest_name.h"
#include "records/output_file.h"
#include "records/settings.h"

namespace kv {

namespace {

// The upper bound readInt() gets for window.scale: 16 is taken, 17 gets a line and leaves the
// scale as it was.
constexpr int kMaxScale = 16;

// toml++'s reason, which quotes the character it stopped at, as one line: a line break or
// another control character is shown escaped.
std::string oneLine(std::string_view s) {
    std::string out;
    for (const char c : s) {
        // A plain char may be signed, and then the bytes of a UTF-8 character would be negative
        // and count as below 0x20; as unsigned they are 0x80 or more and go through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// A name from the file, as the line echoes it.
std::string inQuotes(std::string_view s) {
    std::string out;
    out += '\'';
    out += echoedName(s);
    out += '\'';
    return out;
}

// A name of a list, where it was written (0: a default) and whether the file gave it.
struct Entry {
    std::string name;
    int line = 0;
};

// Changes read_.settings in place; a single value keeps what it had until a valid one replaces it.
// Complaints gather in found_ and reach read_.problems only through finish(), so finish() has to
// run once, after the last problem().
class Reader {
  public:
    // Both arguments are kept as references: the file name and the result must outlive the reader.
    Reader(const std::string& file, SettingsRead& read) : file_(file), read_(read) {}

    void problem(int line, const std::string& what) {
        std::string text = file_;
        if (line > 0) text += ":" + std::to_string(line);
        found_.push_back({line, text + ": " + what});
    }
    // The lines in the order of the file, whatever order its parts were read in.
    void finish() {
        // toml++ walks a table by key, not by position, and readTable() leaves the keys and the
        // pad to the end, hence the sort. It is stable so that two complaints about one line, such
        // as two wrong names in a list, stay in the order they were found.
        std::stable_sort(found_.begin(), found_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [line, text] : found_) read_.problems.push_back(std::move(text));
    }
    void problem(const toml::node& n, const std::string& what) {
        // This is where the value starts; for an unknown setting the callers pass the line of its
        // key instead.
        problem(static_cast<int>(n.source().begin.line), what);
    }

    void readTable(const toml::table& root);

  private:
    void readWindow(const toml::table& t);
    void readSound(const toml::table& t);
    void readRepeat(const toml::table& t);
    void readBoard(const toml::table& t);
    // The names of a control's list, or nothing (and a line) when any of them is wrong.
    std::optional<std::vector<Entry>> readList(const std::string& where, const toml::node& n,
                                               std::string_view noun, bool (*known)(std::string&),
                                               std::string (*hint)(std::string_view));
    void readKeys(const toml::table& t);
    void readPad(const toml::table& t);
    void readInt(const toml::node& n, const std::string& where, int low, int high, int& out);
    void readBool(const toml::node& n, const std::string& where, bool& out);

    const std::string& file_;
    SettingsRead& read_;
    std::vector<std::pair<int, std::string>> found_;
};

// `out` comes in holding the default and a refusal leaves it there, so the messages can quote it
// as the value in use. With volume = 150 the line reads "sound.volume = 150 is out of range (0 to
// 100); using 100".
void Reader::readInt(const toml::node& n, const std::string& where, int low, int high, int& out) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    // value_exact converts nothing: 2.0, "2" and true are refused rather than turned into a
    // number.
    const std::optional<std::int64_t> v = n.value_exact<std::int64_t>();
    if (!v) {
        problem(n,
                where + " must be a whole number from " + range + "; using " + std::to_string(out));
        return;
    }
    // Compared as 64 bits, before the cast: 4294967297 would become 1 as an int and pass.
    if (*v < low || *v > high) {
        problem(n, where + " = " + std::to_string(*v) + " is out of range (" + range + "); using " +
                       std::to_string(out));
        return;
    }
    out = static_cast<int>(*v);
}

void Reader::readBool(const toml::node& n, const std::string& where, bool& out) {
    const std::optional<bool> v = n.value_exact<bool>();
    if (!v) {
        problem(n, where + " must be true or false; using " + (out ? "true" : "false"));
        return;
    }
    out = *v;
}

void Reader::readWindow(const toml::table& t) {
    Settings& s = read_.settings;
    for (auto&& [key, node] : t) {
        const std::string name(key.str());
        if (name == "scale") {
            readInt(node, "window.scale", 0, kMaxScale, s.scale);
        } else if (name == "fullscreen") {
            readBool(node, "window.fullscreen", s.fullscreen);
        } else if (name == "aspect") {
            const std::optional<std::string> v = node.value_exact<std::string>();
            // The else branch serves both a value that is not text, where `v` is empty, and a text
            // other than these two.
            if (v && (*v == "4:3" || *v == "square")) {
                s.keepAspect = *v == "4:3";
            } else {
                problem(node, std::string("window.aspect must be \"4:3\" or \"square\"; using ") +
                                  (s.keepAspect ? "\"4:3\"" : "\"square\""));
            }
        } else {
            problem(static_cast<int>(key.source().begin.line),
                    "unknown setting " + inQuotes(name) + " in [window]");
        }
    }
}

void Reader::readSound(const toml::table& t) {
    Settings& s = read_.settings;
    for (auto&& [key, node] : t) {
        const std::string name(key.str());
        if (name == "mute") {
            readBool(node, "sound.mute", s.mute);
        } else if (name == "volume") {
            readInt(node, "sound.volume", 0, 100, s.volumePercent);
        } else {
            problem(static_cast<int>(key.source().begin.line),
                    "unknown setting " + inQuotes(name) + " in [sound]");
        }
    }
}

void Reader::readRepeat(const toml::table& t) {
    Settings& s = read_.settings;
    for (auto&& [key, node] : t) {
        const std::string name(key.str());
        if (name == "delay_ms") {
            readInt(node, "repeat.delay_ms", 50, 2000, s.repeat.delayMs);
        } else if (name == "rate") {
            readInt(node, "repeat.rate", 1, 100, s.repeat.ratePerSecond);
        } else {
            problem(static_cast<int>(key.source().begin.line),
                    "unknown setting " + inQuotes(name) + " in [repeat]");
        }
    }
}

void Reader::readBoard(const toml::table& t) {
    Settings& s = read_.settings;
    for (auto&& [key, node] : t) {
        const std::string name(key.str());
        // The one number of the section is finished here; the two texts share the path below, told
        // apart by `url`.
        if (name == "ticket_wait_ms") {
            readInt(node, "board.ticket_wait_ms", kTicketWaitLeastMs, kTicketWaitMostMs,
                    s.ticketWaitMs);
            continue;
        }
        const bool url = name == "url";
        if (!url && name != "name") {
            problem(static_cast<int>(key.source().begin.line),
                    "unknown setting " + inQuotes(name) + " in [board]");
            continue;
        }
        const std::string where = "board." + name;
        const std::optional<std::string> v = node.value_exact<std::string>();
        if (!v) {
            problem(node, where + " must be text in quotes; " +
                              (url ? "no board is used" : "the name is not set"));
            continue;
        }
        // An empty text is the default: no board, no name.
        const std::string why = v->empty() ? "" : url ? boardUrlProblem(*v) : boardNameProblem(*v);
        // A refused text must not reach the assignment below, so that boardUrl or boardName stays
        // empty, which means none.
        if (!why.empty()) {
            problem(node, where + " = " + inQuotes(*v) + ": " + why + "; " +
                              (url ? "no board is used" : "the name is not set"));
            continue;
        }
        (url ? s.boardUrl : s.boardName) = url ? boardUrlBase(*v) : *v;
    }
}

std::optional<std::vector<Entry>> Reader::readList(const std::string& where, const toml::node& n,
                                                   std::string_view noun,
                                                   bool (*known)(std::string&),
                                                   std::string (*hint)(std::string_view)) {
    // Takes an array or a single name without brackets. An empty array returns an empty list, not
    // nothing: resolve() treats that as given, so the control ends up with no entry and its
    // defaults are not brought back.
    std::vector<Entry> entries;
    // One wrong name spoils the whole list, but the loop goes on, so that each wrong name gets its
    // own line in one reading.
    bool bad = false;
    const auto take = [&](const toml::node& item) {
        const std::optional<std::string> name = item.value_exact<std::string>();
        if (!name) {
            // What follows the dot of `where` is the control: "keys.left" gives "left keeps its
            // default".
            problem(item, where + " takes names in quotes; " + where.substr(where.find('.') + 1) +
                              " keeps its default");
            bad = true;
            return;
        }
        // A copy, because known() rewrites it to the canonical name; the complaint and the hint
        // use what the player wrote.
        std::string canonical = *name;
        if (!known(canonical)) {
            const std::string near = hint(*name);
            problem(item, where + ": unknown " + std::string(noun) + " " + inQuotes(*name) +
                              (near.empty() ? "" : " (did you mean " + inQuotes(near) + "?)") +
                              "; " + where.substr(where.find('.') + 1) + " keeps its default");
            bad = true;
            return;
        }
        entries.push_back({canonical, static_cast<int>(item.source().begin.line)});
    };
    if (const toml::array* list = n.as_array()) {
        for (const toml::node& item : *list) take(item);
    } else {
        take(n);
    }
    if (bad) return std::nullopt;
    return entries;
}

// Rewrites `name` to the form keyNamed() gives, and leaves it alone when unknown. resolve()
// compares names as plain strings, so it relies on the file's names having this one form.
bool knownKey(std::string& name) {
    const std::optional<std::string> k = keyNamed(name);
    if (k) name = *k;
    return k.has_value();
}

// Goes through a PadBinding and back to a name. Later steps dereference padBindingNamed()
// unchecked, which rests on unknown names having been refused here.
bool knownPadBinding(std::string& name) {
    const std::optional<PadBinding> b = padBindingNamed(name);
    if (b) name = padBindingName(*b);
    return b.has_value();
}

std::string nearestKey(std::string_view name) {
    return nearestName(name, namedKeys());
}

// A chord's each button by itself: "bak+strat" is near "back+start".
std::string nearestPadBinding(std::string_view name) {
    std::vector<std::string_view> buttons;
    for (int i = 0; i < kPadButtonCount; ++i)
        buttons.push_back(padButtonName(static_cast<PadButton>(i)));
    const std::size_t plus = name.find('+');
    if (plus == std::string_view::npos) return nearestName(name, buttons);
    const std::string_view first = name.substr(0, plus), second = name.substr(plus + 1);
    // A half that is already a button's name is kept and only the other is repaired: "back+strat"
    // keeps its "back".
    const std::string a = padButtonNamed(first) ? std::string(first) : nearestName(first, buttons);
    const std::string b =
        padButtonNamed(second) ? std::string(second) : nearestName(second, buttons);
    if (a.empty() || b.empty()) return {};
    // The repaired pair is offered only when padBindingNamed() takes it, so the hint never names a
    // chord the file could not use.
    return padBindingNamed(a + "+" + b) ? padBindingName(*padBindingNamed(a + "+" + b))
                                        : std::string{};
}

// The lists the file gave, per control, and the defaults for the others. An entry the file
// gives to a second control is refused with a line; a default entry the file gave to another
// control goes quietly.
template <class Claims>
std::array<std::vector<Entry>, kControlCount> resolve(
    const std::array<std::optional<std::vector<Entry>>, kControlCount>& given,
    const std::array<std::vector<std::string>, kControlCount>& defaults, Reader& reader,
    const std::string& section, Claims claimKeys) {
    // Two passes: the file's lists claim their keys first, then the controls the file left out get
    // their defaults. In a single pass a default could be handed out before a later control's
    // entry from the file claimed the same key.
    std::array<std::vector<Entry>, kControlCount> out;
    std::map<std::string, Control> claimed;
    // The order of kControls, not that of the file, settles a conflict: the control that comes
    // first here keeps the key.
    for (Control c : kControls) {
        const auto i = static_cast<std::size_t>(c);
        if (!given[i]) continue;
        for (const Entry& e : *given[i]) {
            bool refused = false;
            for (const std::string& k : claimKeys(e.name)) {
                const auto found = claimed.find(k);
                // A name this same control has claimed is no conflict; the repeat is dropped
                // further down without a line.
                if (found == claimed.end() || found->second == c) continue;
                reader.problem(e.line, section + "." + std::string(controlName(c)) + ": " +
                                           inQuotes(e.name) + " is bound to " +
                                           std::string(controlName(found->second)) +
                                           " already; a " + (section == "keys" ? "key" : "button") +
                                           " gives one press");
                refused = true;
            }
            if (refused) continue;
            bool twice = false;
            for (const Entry& kept : out[i]) twice = twice || kept.name == e.name;
            if (twice) continue;
            for (const std::string& k : claimKeys(e.name)) claimed.emplace(k, c);
            out[i].push_back(e);
        }
    }
    for (Control c : kControls) {
        const auto i = static_cast<std::size_t>(c);
        // Asks whether a list was given, not whether anything is left of it: a control whose
        // entries were all refused stays without any and does not fall back to its defaults.
        if (given[i]) continue;
        for (const std::string& name : defaults[i]) {
            bool taken = false;
            // Defaults are checked against the file's claims and make none themselves. If the file
            // gives fire a key that is also a default of enter, enter loses that key and keeps its
            // other defaults; if it had no other, its list is empty.
            for (const std::string& k : claimKeys(name)) {
                const auto found = claimed.find(k);
                taken = taken || (found != claimed.end() && found->second != c);
            }
            if (!taken) out[i].push_back({name, 0});
        }
    }
    return out;
}

void Reader::readKeys(const toml::table& t) {
    std::array<std::optional<std::vector<Entry>>, kControlCount> given;
    for (auto&& [key, node] : t) {
        const std::string name(key.str());
        const std::optional<Control> c = controlNamed(name);
        if (!c) {
            problem(static_cast<int>(key.source().begin.line),
                    "unknown setting " + inQuotes(name) +
                        " in [keys]; the controls are left, right, fire, enter, escape, quit");
            continue;
        }
        // A control's enumerator is its index in these arrays. A list with a wrong name comes back
        // as nothing, the same as a control the file does not mention, so resolve() gives it its
        // defaults.
        given[static_cast<std::size_t>(*c)] =
            readList("keys." + name, node, "key", knownKey, nearestKey);
    }
    const auto resolved = resolve(given, KeyBindings::defaults().controls, *this, "keys",
                                  [](const std::string& k) { return std::vector<std::string>{k}; });
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        auto& keys = read_.settings.keys.controls[i];
        // The settings start out with the defaults, and `resolved` already holds those that
        // remain: appending without clearing would double them and bring back the ones taken away.
        keys.clear();
        for (const Entry& e : resolved[i]) keys.push_back(e.name);
    }
}

void Reader::readPad(const toml::table& t) {
    std::array<std::optional<std::vector<Entry>>, kControlCount> given;
    for (auto&& [key, node] : t) {
        const std::string name(key.str());
        const std::optional<Control> c = controlNamed(name);
        if (!c) {
            problem(static_cast<int>(key.source().begin.line),
                    "unknown setting " + inQuotes(name) +
                        " in [gamepad]; the controls are left, right, fire, enter, escape, quit");
            continue;
        }
        given[static_cast<std::size_t>(*c)] =
            readList("gamepad." + name, node, "button", knownPadBinding, nearestPadBinding);
    }
    // resolve() works on names, so the default bindings become names here, and whatever it keeps
    // is turned back into bindings at the end.
    std::array<std::vector<std::string>, kControlCount> defaults;
    const PadBindings d = PadBindings::defaults();
    for (std::size_t i = 0; i < defaults.size(); ++i)
        for (const PadBinding& b : d.controls[i]) defaults[i].push_back(padBindingName(b));
    // A button on its own is claimed by its name; a chord by the pair, in either order.
    const auto claims = [](const std::string& name) {
        // The dereference counts on names that padBindingNamed() takes: they come from
        // knownPadBinding() or padBindingName().
        const PadBinding b = *padBindingNamed(name);
        if (!b.second) return std::vector<std::string>{name};
        std::string x(padButtonName(b.first)), y(padButtonName(*b.second));
        // "start+back" and "back+start" both claim "back+start". That differs from the claim of
        // either button, so "back" for one control and "back+start" for another both pass
        // resolve(); the steps after it remove the chord if the lone button repeats.
        if (y < x) std::swap(x, y);
        return std::vector<std::string>{x + "+" + y};
    };
    auto resolved = resolve(given, defaults, *this, "gamepad", claims);

    // A chord's button gives its own press only once let go, so it cannot glide or fire.
    std::map<PadButton, Control> repeating;
    // Built from the resolved lists, not the given ones: a button refused there must not cost a
    // chord its place, and default buttons count as well.
    for (Control c : kControls)
        if (repeats(c))
            for (const Entry& e : resolved[static_cast<std::size_t>(c)])
                if (const PadBinding b = *padBindingNamed(e.name); !b.second)
                    repeating[b.first] = c;
    for (Control c : kControls) {
        auto& list = resolved[static_cast<std::size_t>(c)];
        // The predicate reports as well as decides. With "back" alone on a repeating control,
        // "back+start" is dropped whichever control holds it, a default chord too.
        std::erase_if(list, [&](const Entry& e) {
            const PadBinding b = *padBindingNamed(e.name);
            if (!b.second) return false;
            for (PadButton member : {b.first, *b.second}) {
                const auto found = repeating.find(member);
                if (found == repeating.end()) continue;
                problem(e.line, "gamepad." + std::string(controlName(c)) + ": " + inQuotes(e.name) +
                                    " is not used: " + inQuotes(padButtonName(member)) + " gives " +
                                    std::string(controlName(found->second)) +
                                    ", and a button of a chord cannot glide or fire");
                // Leaves at the first such button, so a chord with two of them still gets one
                // line.
                return true;
            }
            return false;
        });
    }
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        auto& list = read_.settings.pad.controls[i];
        list.clear();
        for (const Entry& e : resolved[i]) list.push_back(*padBindingNamed(e.name));
    }
}

void Reader::readTable(const toml::table& root) {
    // Stands in for an absent [keys] or [gamepad]: with no entry in it, resolve() gives each
    // control its defaults.
    const toml::table none;
    const toml::table* keys = nullptr;
    const toml::table* pad = nullptr;
    for (auto&& [key, node] : root) {
        const std::string name(key.str());
        const toml::table* t = node.as_table();
        const bool known = name == "window" || name == "sound" || name == "repeat" ||
                           name == "keys" || name == "gamepad" || name == "board";
        if (!known) {
            problem(
                static_cast<int>(key.source().begin.line),
                "unknown setting " + inQuotes(name) +
                    "; the sections are [window], [sound], [repeat], [keys], [gamepad], [board]");
            continue;
        }
        // A known name with a plain value, such as keys = 5, ends here; `keys` then stays null and
        // the defaults apply.
        if (t == nullptr) {
            problem(static_cast<int>(key.source().begin.line),
                    inQuotes(name) + " must be a section, [" + name + "]");
            continue;
        }
        if (name == "window") readWindow(*t);
        if (name == "sound") readSound(*t);
        if (name == "repeat") readRepeat(*t);
        if (name == "board") readBoard(*t);
        // Only remembered here. The pointer leads into `root`, which the caller keeps until
        // everything is read.
        if (name == "keys") keys = t;
        if (name == "gamepad") pad = t;
    }
    // Both are read even when absent: the defaults are resolved the same way.
    readKeys(keys != nullptr ? *keys : none);
    readPad(pad != nullptr ? *pad : none);
}

}  // namespace

// `read` starts as the defaults and the reader changes it through its reference. finish() runs on
// both ways out; without it the complaints would be lost.
SettingsRead parseSettings(std::string_view text, const std::string& fileName) {
    SettingsRead read;
    Reader reader(fileName, read);
    toml::table root;
    try {
        // The whole text is parsed before any setting is touched, so a syntax error on the last
        // line leaves everything at its default, while a wrong value costs only its own setting.
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        reader.problem(static_cast<int>(e.source().begin.line),
                       "not a TOML file: " + oneLine(e.description()) +
                           "; nothing in it applies, using the default settings");
        reader.finish();
        return read;
    }
    reader.readTable(root);
    reader.finish();
    return read;
}

namespace {

// A settings file is a few KB; what is much larger is not one (/dev/zero would never end).
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The text of a settings file: a regular file of at most kMaxSettingsBytes, opened without
// waiting for a FIFO's writer. ENOENT when it is missing, else what is wrong, for the user,
// or the empty text.
std::string readSettingsText(const std::string& path, std::string& text, int& error) {
    // Set only when open() fails. A later failure leaves it 0 and shows in the returned text
    // alone, so the caller looks at both.
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? "there is no such file" : std::strerror(error);
    }
    std::string why;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a folder for reading succeeds, so it has to be told apart here.
        why = "it is a folder";
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file (a settings file is a text file)";
    }
    char buffer[16384];
    // Skipped when the file is already refused. The size is counted as it is read, not taken from
    // fstat(), so a file that grows meanwhile is stopped too, at most one buffer past the limit.
    while (why.empty()) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) why = std::strerror(errno);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxSettingsBytes)
            why = "it is larger than " + std::to_string(kMaxSettingsBytes >> 20) +
                  " MB; a settings file is a few KB";
    }
    ::close(fd);
    // After a failure `text` may hold the part already read; readSettingsFile() returns before
    // parsing it.
    return why;
}

}  // namespace

SettingsRead readSettingsFile(const std::string& path, bool mustExist) {
    SettingsRead read;
    std::string text;
    int error = 0;
    const std::string why = readSettingsText(path, text, error);
    // Only a missing file is passed over in silence: one that is there but cannot be opened gets a
    // line whatever `mustExist` says.
    if (error == ENOENT && !mustExist) return read;
    if (!why.empty()) {
        // A missing file reads "a.toml: there is no such file; using the default settings", a
        // folder "a.toml: cannot be read (it is a folder); using the default settings".
        read.problems.push_back(path + ": " +
                                (error == ENOENT ? why : "cannot be read (" + why + ")") +
                                "; using the default settings");
        return read;
    }
    return parseSettings(text, path);
}

}  // namespace kv
