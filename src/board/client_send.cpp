/*
 * Carries kept games from the outbox folder to a board over HTTP and fetches tickets for games
 * about to start. OutboxSender::put writes an entry to the folder and wakes the thread, whose run
 * loop calls pass; pass takes the outbox lock and hands the due entries to sendEntry one by one.
 * sendEntry finds or makes the player's token, posts the demo, sorts the answer into sent, refused
 * or retry, and writes the result back to the entry's file. The token file is read by takeTicket
 * too, which makes no token itself. The mutex covers woken_ and finishing_; holdUntil_ and
 * awaySaid_ are touched by the sender's thread alone, and stop_ is atomic because a request under
 * way looks at it.
 */
#include "board/client_send.h"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "board/client_http.h"
#include "records/board_address.h"
#include "records/demo_file.h"
#include "records/stale_temporaries.h"

namespace kv::board {

namespace {

using nlohmann::json;

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Empty fields are kept, so the callers can test for exactly four: "a\t\tb" gives three fields,
// and an empty line gives one empty field.
std::vector<std::string> splitTabs(std::string_view line) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.emplace_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

std::string gameOf(const OutboxEntry& e) {
    return e.claim ? "the game of " + std::to_string(*e.claim) + " points" : "the demo " + e.file;
}

// The board's {"error": ...}, or nothing when the answer is not the board's.
std::optional<std::string> boardError(const HttpAnswer& a) {
    // With exceptions off, a body that is not JSON parses to a discarded value, which fails the
    // is_object test below instead of throwing.
    const json body = json::parse(a.body, nullptr, false);
    if (!body.is_object() || !body.contains("error") || !body["error"].is_string())
        return std::nullopt;
    std::string text = body["error"].get<std::string>();
    // The text ends up in the entry's one-line note, where a newline would start a new line of the
    // file, so control characters become spaces.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    if (text.size() > 200) text.resize(200);
    return text;
}

}  // namespace

// Each line of the file is url, name, secret and state, split by tabs. The first line that matches
// both url and name exactly wins; one with another number of fields or an empty secret is passed
// over. A file that cannot be read counts as holding no token.
std::optional<PlayerToken> findToken(const std::string& path, const std::string& url,
                                     const std::string& name) {
    std::string text;
    if (readFileWhole(path, text) != 0) return std::nullopt;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline gives npos, and npos + 1 wraps to 0: nothing would be
        // removed and the loop would not end. So the whole rest is dropped in that case.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() == 4 && f[0] == url && f[1] == name && !f[2].empty())
            return PlayerToken{f[2], f[3] == "confirmed"};
    }
    return std::nullopt;
}

// Rewrites the whole file: the lines of other boards and names are copied, this pair's old line is
// left out, and the new one goes at the end. That leaves one line per pair. Lines without four
// fields are dropped on the way.
int saveToken(const std::string& path, const std::string& url, const std::string& name,
              const PlayerToken& token) {
    std::string text, old;
    readFileWhole(path, old);
    std::string_view rest = old;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() == 4 && !(f[0] == url && f[1] == name)) text += std::string(line) + "\n";
    }
    text += url + "\t" + name + "\t" + token.secret + "\t" +
            (token.confirmed ? "confirmed" : "new") + "\n";
    // The first token may be saved before the data folder exists, so the folder is made first. A
    // path without a slash is in the current folder and needs none.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        if (const int error = makeFolder(path.substr(0, slash))) return error;
    // The file holds secrets, so its mode lets just the owner read it.
    return writeFileWhole(path, text, 0600);
}

std::string makeToken() {
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called
    // until the buffer is full. On another error the result is empty, which sendEntry turns into
    // EIO.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int held = 0;
    for (const unsigned char b : bytes) {
        // Bits already used are not cleared: they move up and fall off the top of the unsigned
        // value, and the mask of 63 hides them meanwhile. After a first byte 0xFF, held is 8, the
        // top six bits give index 63, and two bits wait for the next byte.
        bits = (bits << 8) | b;
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kAlphabet[(bits >> held) & 63];
        }
    }
    // The last 4 bits are moved up by 2, so that they are the high bits of the last character,
    // with zeros below them.
    if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
    std::fill(std::begin(bytes), std::end(bytes), 0);
    return out;
}

// Each failure, from a missing name to an odd answer, gives the same empty result, and the caller
// starts its game without a ticket. A name that has no token yet asks without an Authorization
// header.
std::optional<Ticket> takeTicket(const BoardLink& link, long timeoutMs, bool ofToday) {
    if (link.url.empty() || link.name.empty()) return std::nullopt;
    HttpRequest request;
    request.url = link.url + (ofToday ? "/api/tickets?day=today" : "/api/tickets");
    request.headers = {"Board-Name: " + link.name, "Content-Type: text/plain"};
    if (const std::optional<PlayerToken> token = findToken(link.tokensPath(), link.url, link.name))
        request.headers.push_back("Authorization: Bearer " + token->secret);
    const std::string empty;
    // The request holds a pointer to the body, so the string has to live until httpRequest
    // returns.
    request.body = &empty;
    request.timeoutMs = timeoutMs;
    request.answerLimit = 4096;
    const HttpAnswer a = httpRequest(request);
    // The board answers 201 for a ticket it issued. A taken name (409), a wrong token (401), a
    // rate limit (429) and a store that is away (503) all end here.
    if (a.status != 201) return std::nullopt;
    const nlohmann::json body = nlohmann::json::parse(a.body, nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_number_integer() ||
        !body.contains("random") || !body["random"].is_string())
        return std::nullopt;
    const std::string hex = body["random"];
    Ticket t;
    // The types were checked above because get and the implicit conversions throw on a value of
    // another type.
    t.id = body["id"].get<std::int64_t>();
    if (t.id < 1 || !parseRandomState(hex, t.random)) return std::nullopt;
    // A day is shown to the player: only one that reads as a date is taken.
    if (body.contains("day") && body["day"].is_string() &&
        isBoardDay(body["day"].get<std::string>()))
        t.day = body["day"];
    // The attempt depends on an accepted day: when the day was missing or did not read as a date,
    // the ticket is not an attempt, whatever the answer said.
    t.attempt = t.day && body.contains("attempt") && body["attempt"].is_boolean() &&
                body["attempt"].get<bool>();
    return t;
}

// NoName and Stopped return early with the entry and its file untouched, so they do not count as
// tries. The three other outcomes count a try, record the board and reach the update at the end.
SendOutcome sendEntry(const BoardLink& link, const Outbox& outbox, OutboxEntry& e,
                      const RetryPolicy& retry, const std::atomic<bool>* stop) {
    SendOutcome out;
    const std::string board = "the board at " + link.url;
    if (link.name.empty()) {
        out.kind = SendOutcome::Kind::NoName;
        out.line = "no name for " + board +
                   ": set one with --name NAME or name = \"...\" under [board] in the settings; "
                   "the games kept wait in the outbox until then";
        return out;
    }
    const std::string tokens = link.tokensPath();
    std::optional<PlayerToken> token = findToken(tokens, link.url, link.name);
    if (!token) {
        // The new token is kept as unconfirmed before the request goes out. If it cannot be saved,
        // nothing is sent, since the name would be claimed with a secret that is lost when the
        // program ends.
        token = PlayerToken{makeToken(), false};
        const int error =
            token->secret.empty() ? EIO : saveToken(tokens, link.url, link.name, *token);
        if (error != 0) {
            out.kind = SendOutcome::Kind::NoName;
            out.line = "cannot keep the token of the name " + link.name + " in " + tokens + " (" +
                       std::strerror(error) + "), so nothing is sent to " + board;
            return out;
        }
    }
    HttpRequest request;
    request.url = link.url + "/api/runs";
    request.headers = {"Board-Name: " + link.name, "Authorization: Bearer " + token->secret,
                       "Content-Type: text/plain"};
    if (e.claim) request.headers.push_back("Board-Claim: " + std::to_string(*e.claim));
    request.body = &e.demo;
    request.stop = stop;
    const HttpAnswer a = httpRequest(request);
    // A request cut by `stop` says nothing about the board, so neither the tries nor the next try
    // change, and the entry is still due at the next start.
    if (a.aborted) {
        out.kind = SendOutcome::Kind::Stopped;
        return out;
    }
    const std::optional<std::string> error = a.status != 0 ? boardError(a) : std::nullopt;
    // For other statuses the body stays a null value, which is not an object, so `taken` is false.
    const json body =
        a.status == 200 || a.status == 202 ? json::parse(a.body, nullptr, false) : json();
    // The board answers 202 for a new run and 200 for a demo it already has from this name. Both
    // count as sent, so a send repeated after a lost answer still ends with the run's id.
    const bool taken = (a.status == 200 || a.status == 202) && body.is_object() &&
                       body.contains("id") && body["id"].is_number_integer();
    // The board's own refusals: a demo or a name it will never take, whenever sent again.
    const bool refused = error && (a.status == 400 || a.status == 401 || a.status == 403 ||
                                   a.status == 409 || a.status == 413 || a.status == 422);
    // Counted before the wait is worked out: the first failure has tries at 1 and so an exponent
    // of 0.
    ++e.tries;
    e.board = link.url;
    if (taken) {
        e.state = OutboxEntry::State::Sent;
        e.run = body["id"].get<std::int64_t>();
        out.status = body.value("status", std::string("queued"));
        e.note = out.status;
        if (body.contains("token") && body["token"].is_string() &&
            body["token"].get<std::string>() != token->secret)
            token->secret = body["token"].get<std::string>();
        // The token file is written on the first run taken and whenever the board hands out a
        // token, not on each send.
        if (!token->confirmed || body.contains("token")) {
            token->confirmed = true;
            saveToken(tokens, link.url, link.name, *token);
        }
        out.kind = SendOutcome::Kind::Sent;
        out.line = "sent " + gameOf(e) + " to " + board + " as " + link.name + ": run " +
                   std::to_string(e.run) + ", " + out.status;
    } else if (refused) {
        e.state = OutboxEntry::State::Refused;
        e.note = *error;
        // A 401 for a token no board has confirmed means that the name was claimed with another
        // secret. For a confirmed token the name did work from here before, hence the other
        // wording.
        if (a.status == 401 && !token->confirmed)
            e.note = "the name " + link.name + " is taken there by another player";
        else if (a.status == 401)
            e.note = "it does not take this machine's token for " + link.name +
                     " (the name's token is the first machine's that sent under it)";
        out.kind = SendOutcome::Kind::Refused;
        out.line = board + " refused " + gameOf(e) + ": " + e.note +
                   (a.status == 401 ? "; choose another name with --name or under [board] in "
                                      "the settings, and send it again with --submit"
                                    : "");
    } else {
        // This takes all the rest: no answer at all (status 0), 429, the 5xx statuses, and a
        // refusing status without the board's JSON error, as a proxy in between might send.
        e.note = a.status == 0 ? "it cannot be reached (" + a.failure + ")"
                               : "it answered " + std::to_string(a.status) +
                                     (error ? ": " + *error : std::string());
        // Twice as long after each failure, a tenth either way, so that many clients
        // turned away together do not come back together.
        static thread_local std::minstd_rand jitter(std::random_device{}());
        // With the default policy the waits are 5, 10, 20 seconds and so on; the tenth failure
        // gives 2560, and the eleventh would give 5120 but is cut to 3600. The jitter comes after
        // the cut, so a wait can reach 3960.
        const double wait =
            std::min(retry.longestSeconds, retry.firstSeconds * std::pow(2.0, e.tries - 1)) *
            std::uniform_real_distribution<double>(0.9, 1.1)(jitter);
        // The board's Retry-After wins when it is longer: a wait of 5 seconds with a Retry-After
        // of 60 becomes 60.
        e.nextTry = nowSeconds() + std::max<std::int64_t>(std::llround(wait), a.retryAfterSeconds);
        out.kind = SendOutcome::Kind::Retry;
        out.line = board + " did not take " + gameOf(e) + ": " + e.note +
                   "; it waits in the outbox and is sent again later";
    }
    // A failed write leaves the outcome as it was and adds to the line for the user.
    if (const int written = outbox.update(e)) {
        out.line += " (the outbox entry " + outbox.dir() + "/" + e.file +
                    " could not be written: " + std::strerror(written) + ")";
    }
    return out;
}

// The outbox's folder is read from link_, not from the parameter, which has been moved from by
// then. This relies on link_ being declared before outbox_. The thread is started last, when every
// member it uses is ready.
OutboxSender::OutboxSender(BoardLink link, std::function<void(const std::string&)> say,
                           RetryPolicy retry)
    : link_(std::move(link)), outbox_(link_.outboxDir()), say_(std::move(say)), retry_(retry) {
    prepareHttp();
    thread_ = std::thread([this] { run(); });
}

// With no grace a request still under way is cut at once. After an earlier finish() this does
// nothing.
OutboxSender::~OutboxSender() {
    finish(std::chrono::milliseconds(0));
}

bool OutboxSender::put(OutboxEntry entry) {
    // The entry is on disk before the thread is woken, so the pass that follows finds it.
    if (const int error = outbox_.put(entry)) {
        say_("cannot put the game in the outbox " + outbox_.dir() + " (" + std::strerror(error) +
             "), so it is not sent to the board at " + link_.url);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_one();
    return true;
}

// Asks the thread for one last pass and waits for run() to clear finishing_. When the grace runs
// out first, stop_ cuts the request under way. A second call finds the thread joined and returns.
void OutboxSender::finish(std::chrono::milliseconds grace) {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        woken_ = true;
    }
    wake_.notify_one();
    std::unique_lock lock(mutex_);
    // The sender ends by itself once nothing due is left; a send still under way is cut.
    if (!wake_.wait_for(lock, grace, [this] { return !finishing_; })) stop_ = true;
    lock.unlock();
    stop_ = true;
    wake_.notify_one();
    thread_.join();
}

// Returns when to look again, or nothing when no waiting entry has a known time. The lock is tried
// without blocking and is held until the pass returns.
std::optional<std::int64_t> OutboxSender::pass() {
    if (nowSeconds() < holdUntil_) return holdUntil_;
    const OutboxLock lock(outbox_, false);
    // Another program sends from this outbox now: look again in a while.
    if (!lock.held()) return nowSeconds() + 10;
    removeStaleTemporaries(outbox_.dir(), "");
    std::optional<std::int64_t> next;
    for (OutboxEntry& e : outbox_.entries()) {
        if (e.state != OutboxEntry::State::Waiting) continue;
        if (stop_) break;
        if (e.nextTry > nowSeconds()) {
            // Keeps the earliest time among the entries not yet due: with two due in 300 and 40
            // seconds, it ends as the one in 40.
            next = std::min(next.value_or(e.nextTry), e.nextTry);
            continue;
        }
        const SendOutcome o = sendEntry(link_, outbox_, e, retry_, &stop_);
        if (o.kind == SendOutcome::Kind::Stopped) break;
        if (o.kind != SendOutcome::Kind::NoName) ++sends_;
        if (o.kind == SendOutcome::Kind::Retry) {
            if (!awaySaid_) say_(o.line);
            awaySaid_ = true;
            // One failure ends the pass and holds back the entries behind it too, until the time
            // sendEntry has just set for this one.
            holdUntil_ = e.nextTry;
            return e.nextTry;
        }
        say_(o.line);
        awaySaid_ = false;
        // A missing name or a token that cannot be kept would stop the other entries in the same
        // way, so the pass ends here.
        if (o.kind == SendOutcome::Kind::NoName) return std::nullopt;
    }
    return next;
}

void OutboxSender::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Cleared before the pass, so that a put() during it sets the flag again and the wait
        // below returns at once. finishing_ is also read beforehand: the last pass then begins
        // after finish() was called and sees each entry put before that.
        woken_ = false;
        const bool last = finishing_;
        // The mutex is free during the pass, so put() does not wait for the network.
        lock.unlock();
        const std::optional<std::int64_t> next = pass();
        lock.lock();
        if (last) {
            finishing_ = false;
            wake_.notify_all();
            return;
        }
        // Entries other programs drop in are looked for once a minute.
        const std::int64_t wait =
            std::clamp<std::int64_t>(next.value_or(nowSeconds() + 60) - nowSeconds(), 0, 60);
        // A next try 300 seconds away still gives a wait of 60, and one already past gives 0.
        wake_.wait_for(lock, std::chrono::seconds(wait), [this] { return woken_ || stop_.load(); });
    }
}

}  // namespace kv::board
