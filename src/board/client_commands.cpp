/*
 * Shows the board's best runs, sends one demo and gives the state of kept games. Showing and
 * sending both go through the outbox folder and send under its lock, while listing its entries
 * takes no lock. The board's answers are parsed without exceptions, and each field's type is
 * checked before use because nlohmann's get throws on a mismatch. Results go to `out` and troubles
 * to `err`; an exit status of 2 means a missing setting.
 */
#include "board/client_commands.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

#include "board/client_http.h"
#include "records/board_address.h"

namespace kv::board {

namespace {

using nlohmann::json;

void printLine(std::ostream& stream, const std::string& message) {
    stream << "kelvotrane: " << message << '\n' << std::flush;
}

std::string clockTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Width counts bytes, and longer text comes back uncut. For width 5, "42" gets three spaces,
// before it when `right` is set and after it otherwise.
std::string padded(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Rows aligned for a terminal; the first `numbers` columns to the right.
void printRows(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
               std::size_t numbers) {
    // The first row fixes the number of columns: `rows` must not be empty, and no later row may
    // have more cells, as each cell indexes `widths`.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const bool last = c + 1 == row.size();
            // A last column of text stays unpadded so that lines do not end in spaces; a number
            // there still needs its fill on the left.
            line += last && c >= numbers ? row[c] : padded(row[c], widths[c], c < numbers);
            if (!last) line += "  ";
        }
        out << line << '\n';
    }
}

// The board's ISO date as the table of the best writes its own: "2026-12-21 09:31".
std::string dateOf(std::string iso) {
    // The cut at 16 characters drops seconds and zone: 2026-12-21T09:31:45Z loses ":45Z". Shorter
    // or empty text passes through.
    if (iso.size() > 10 && iso[10] == 'T') iso[10] = ' ';
    return iso.substr(0, 16);
}

// Any status but 0 means an answer came that was no list, which includes a 200 whose body did not
// parse.
std::string unreachable(const BoardLink& link, const HttpAnswer& a) {
    if (a.status == 0)
        return "cannot reach the board at " + link.url + " (" + a.failure +
               "): is it running, and is the address right?";
    return "the board at " + link.url + " answered " + std::to_string(a.status) +
           " instead of its list: is that the address of a board?";
}

// A verified run as the board marks it: live, or open and why it is not live.
std::string liveText(const json& run) {
    if (run.contains("live") && run["live"].is_boolean() && run["live"].get<bool>()) return "live";
    if (run.contains("liveReason") && run["liveReason"].is_string() &&
        !run["liveReason"].get<std::string>().empty())
        return "open: " + run["liveReason"].get<std::string>();
    return "open";
}

// A claim of 5200 kept as a.txt reads "5200 points (a.txt)"; an entry from submitDemo has no claim
// and takes the other wording.
std::string entryText(const OutboxEntry& e) {
    std::string what = e.claim ? std::to_string(*e.claim) + " points" : "a demo sent by hand";
    if (!e.kept.empty()) what += " (" + e.kept + ")";
    return what;
}

}  // namespace

int showBoard(const BoardLink& link, std::ostream& out, std::ostream& err, bool daily) {
    if (link.url.empty()) {
        printLine(err,
                  "no board is set: give --board URL, or url = \"...\" under [board] in the "
                  "settings");
        return 2;
    }
    prepareHttp();
    const Outbox outbox(link.outboxDir());
    {
        // The lock lives only in this block, so it is released before the board is asked for its
        // list. If another process holds it past the wait, sending is skipped and the listing
        // still goes on.
        const OutboxLock lock(outbox, true);
        if (lock.held())
            for (OutboxEntry& e : outbox.entries()) {
                if (e.state != OutboxEntry::State::Waiting) continue;
                const SendOutcome o = sendEntry(link, outbox, e, RetryPolicy{});
                printLine(err, o.line);
                // A refusal concerns one entry, so the loop goes on; after these two outcomes it
                // stops and leaves the later entries as they are.
                if (o.kind == SendOutcome::Kind::Retry || o.kind == SendOutcome::Kind::NoName)
                    break;
            }
    }
    HttpRequest request;
    // Every verified run, each marked whether it was played live; or the day's runs.
    request.url =
        link.url + (daily ? "/api/board?day=today&limit=10" : "/api/board?all=1&limit=10");
    request.timeoutSeconds = 15;
    const HttpAnswer a = httpRequest(request);
    // Bad JSON gives a discarded value instead of an exception, and another status gives null.
    // Neither is an object, so the test below catches both.
    const json body = a.status == 200 ? json::parse(a.body, nullptr, false) : json();
    int status = 0;
    if (!body.is_object() || !body.contains("runs") || !body["runs"].is_array()) {
        printLine(err, unreachable(link, a));
        // No return here: the outbox can be shown without the board.
        status = 1;
    } else {
        const std::string day = body.contains("day") && body["day"].is_string() &&
                                        isBoardDay(body["day"].get<std::string>())
                                    ? body["day"]
                                    : "?";
        if (daily)
            out << "The ten best of the day " << day << " on the board at " << link.url << ":\n";
        else
            out << "The ten best of the board at " << link.url << ":\n";
        // The heading is a row too, so it counts towards the column widths, and a size of 1 below
        // means no run was added.
        std::vector<std::vector<std::string>> rows{
            {"rank", "score", "level", "name", "date", "live"}};
        for (const json& r : body["runs"]) {
            if (!r.is_object()) continue;
            // Only JSON integers are accepted: a score of 12.5 or one sent as text shows as "?".
            const auto number = [&r](const char* key) {
                return r.contains(key) && r[key].is_number_integer()
                           ? std::to_string(r[key].get<std::int64_t>())
                           : std::string("?");
            };
            const auto text = [&r](const char* key) {
                return r.contains(key) && r[key].is_string() ? r[key].get<std::string>()
                                                             : std::string();
            };
            rows.push_back({number("rank"), number("score"), number("level"), text("name"),
                            dateOf(text("date")), liveText(r)});
        }
        if (rows.size() == 1)
            out << (daily ? "  no run of the day verified yet\n" : "  no run verified yet\n");
        else
            printRows(out, rows, 3);
    }
    // The folder is read again, so the table shows what is on disk after the sending, not the
    // copies used above.
    std::vector<std::vector<std::string>> waiting{{"game", "tries", "state"}};
    for (const OutboxEntry& e : outbox.entries()) {
        if (e.state == OutboxEntry::State::Sent) continue;
        std::string state;
        if (e.state == OutboxEntry::State::Refused)
            state = "refused: " + e.note;
        else if (e.tries == 0)
            state = "not sent yet";
        else
            state = "next try " + clockTime(e.nextTry) + "; the last: " + e.note;
        waiting.push_back({entryText(e), std::to_string(e.tries), state});
    }
    if (waiting.size() == 1) {
        out << "The outbox " << outbox.dir() << " holds nothing to send.\n";
    } else {
        out << "In the outbox " << outbox.dir() << ":\n";
        printRows(out, waiting, 0);
    }
    out << std::flush;
    return status;
}

// Settings and file are checked before anything is stored, so a call turned away by them leaves no
// entry behind. After put the demo is on disk, and if it is still waiting showBoard can send it
// later.
int submitDemo(const BoardLink& link, const std::string& path, std::ostream& out,
               std::ostream& err) {
    if (link.url.empty()) {
        printLine(err,
                  "no board to send it to: give --board URL, or url = \"...\" under [board] in "
                  "the settings");
        return 2;
    }
    OutboxEntry e;
    if (const int error = readFileWhole(path, e.demo); error != 0) {
        printLine(err, "cannot read the demo " + path + " (" +
                           (error == EINVAL ? "it is not a plain file of at most 8 MB"
                                            : std::strerror(error)) +
                           ")");
        return 1;
    }
    // rfind from position 0 can match only at the start, so this is a prefix test. What follows
    // the space is not checked here.
    if (e.demo.rfind("kelvotrane-demo ", 0) != 0) {
        printLine(err, path + " is not a demo: its first line is not kelvotrane-demo N");
        return 1;
    }
    if (link.name.empty()) {
        printLine(err,
                  "no name to send it under: give --name NAME, or name = \"...\" under [board] "
                  "in the settings");
        return 2;
    }
    prepareHttp();
    const Outbox outbox(link.outboxDir());
    // `kept` stays empty, so put names the file after the clock. It stores that name in e.file,
    // which Outbox::update needs to rewrite the same entry.
    if (const int error = outbox.put(e)) {
        printLine(err, "cannot put the demo in the outbox " + outbox.dir() + " (" +
                           std::strerror(error) + ")");
        return 1;
    }
    const OutboxLock lock(outbox, true);
    if (!lock.held()) {
        printLine(err, "another game is sending from the outbox " + outbox.dir() +
                           "; the demo waits there and is sent with the rest");
        return 1;
    }
    const SendOutcome o = sendEntry(link, outbox, e, RetryPolicy{});
    if (o.kind == SendOutcome::Kind::Sent) {
        out << "kelvotrane: " << o.line << '\n' << std::flush;
        return 0;
    }
    printLine(err, o.line);
    return 1;
}

// Gives one text for each element of `entries`, in the same order. The outbox decides first, and
// the board is asked only about runs marked as sent to this same URL.
std::vector<std::string> boardStatuses(const BoardLink& link,
                                       const std::vector<ScoreEntry>& entries) {
    std::map<std::string, OutboxEntry> byKept;
    // Entries without a kept name, such as those of submitDemo, match no kept game and are left
    // out.
    for (OutboxEntry& e : Outbox(link.outboxDir()).entries())
        if (!e.kept.empty()) byKept[e.kept] = std::move(e);
    std::vector<std::string> out;
    bool reachable = !link.url.empty();
    for (const ScoreEntry& kept : entries) {
        const auto found = byKept.find(kept.demo);
        if (found == byKept.end()) {
            out.push_back("not sent");
            continue;
        }
        const OutboxEntry& e = found->second;
        if (e.state == OutboxEntry::State::Waiting) {
            out.push_back(e.tries == 0 ? "waiting" : "waiting (" + e.note + ")");
            continue;
        }
        if (e.state == OutboxEntry::State::Refused) {
            out.push_back("refused: " + e.note);
            continue;
        }
        std::string status = "run " + std::to_string(e.run) + " " + e.note;
        // A run number belongs to the board that gave it, so a run of another URL keeps its stored
        // note.
        if (reachable && e.board == link.url) {
            HttpRequest request;
            request.url = link.url + "/api/runs/" + std::to_string(e.run);
            request.timeoutSeconds = 5;
            const HttpAnswer a = httpRequest(request);
            const json run = a.status == 200 ? json::parse(a.body, nullptr, false) : json();
            if (run.is_object() && run.contains("status") && run["status"].is_string()) {
                // The fresh status replaces the stored note: run 12, verified with score 5200 and
                // live true, becomes "run 12 verified at 5200, live".
                const std::string s = run["status"].get<std::string>();
                status = "run " + std::to_string(e.run) + " " + s;
                if (s == "verified" && run.contains("score") && run["score"].is_number_integer())
                    status += " at " + std::to_string(run["score"].get<std::int64_t>());
                if (s == "verified" && run.contains("live")) status += ", " + liveText(run);
                if ((s == "rejected" || s == "failed") && run.contains("reason") &&
                    run["reason"].is_string())
                    status += ": " + run["reason"].get<std::string>();
            } else {
                // With the board down, twenty sent games cost one wait of up to 5 seconds, not
                // twenty. A 404 is still an answer, so the next games are asked about.
                reachable = a.status != 0;  // one wait for a board away, not one a game
                status += " (the board did not say more)";
            }
        }
        out.push_back(status);
    }
    return out;
}

}  // namespace kv::board
