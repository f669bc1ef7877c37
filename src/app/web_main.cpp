// The program of the web page: a game at once, then whatever the page asks for (play again,
// replay a dropped demo), until the tab is closed.
#include <emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "app/run_session.h"
#include "app/screen_text.h"
#include "app/state_json.h"
#include "core/game_state.h"
#include "host/host_clock.h"
#include "host/web/web_backend.h"
#include "machine/program.h"
#include "records/demo_file.h"
#include "records/game_keeper.h"
#include "records/ticket_wait.h"

namespace kv {
namespace {

// clang-format off
EM_JS(double, kv_page_speed, (), {
    return Module.kvPage.speedPercent();
});
EM_JS(void, kv_page_started, (int replay), {
    Module.kvPage.started(replay != 0);
});
EM_JS(void, kv_page_ended, (int replay, int status, const char* message, const char* state,
                            double frames, double virtualNs), {
    Module.kvPage.ended({replay: replay != 0, status: status, message: UTF8ToString(message),
                         state: UTF8ToString(state), frames: frames,
                         virtualSeconds: virtualNs / 1e9});
});
// Every game over; the page keeps its ten best games itself (web/scores.js).
EM_JS(void, kv_page_kept, (double score, double level, double frames, const char* demo), {
    Module.kvPage.gameOver({score: score, level: level, frames: frames,
                            demo: UTF8ToString(demo)});
});
// A ticket of the board for the game leaving its title (web/board_client.js asks for it and
// keeps the answer): asked for (0: the page plays for no board, or has no name on it), looked
// at while the game waits, then taken, or let go when it has not come: the ticket's id, or 0,
// and its random state at `random`.
EM_JS(double, kv_page_ticket_wait, (), {
    return Module.kvPage.ticketWaitMs();
});
EM_JS(int, kv_page_ticket_ask, (), {
    return Module.kvPage.ticket ? Module.kvPage.ticket.ask() : 0;
});
EM_JS(int, kv_page_ticket_answered, (), {
    return Module.kvPage.ticket.answered() ? 1 : 0;
});
EM_JS(double, kv_page_ticket_take, (std::uint32_t* random), {
    const t = Module.kvPage.ticket.take();
    if (!t) return 0;
    HEAPU32[random >> 2] = t.random;
    return t.id;
});
// clang-format on

// The page's ?ticketwait=MS when it is one the game takes, else the game's own.
double ticketWaitMs() {
    const double asked = kv_page_ticket_wait();
    return asked >= kTicketWaitLeastMs && asked <= kTicketWaitMostMs ? asked : kTicketWaitMs;
}

// A game leaving its title, played for a board, starts from the state of a ticket that came
// in time, and its kept demo names it; without one in time it goes on as it would have, an
// open run.
class TicketAtTitle final : public RunObserver {
  public:
    TicketAtTitle(WebBackend& backend, GameKeeper& keeper) : backend_(backend), keeper_(keeper) {}
    void titleLeft() override {
        if (kv_page_ticket_ask() == 0) return;
        backend_.holdUntil(ticketWaitMs(), [] { return kv_page_ticket_answered() != 0; });
        std::uint32_t random = 0;
        const double id = kv_page_ticket_take(&random);
        if (!(id >= 1) || random == 0) return;
        machine().randomState = random;
        keeper_.ticketTaken(static_cast<std::int64_t>(id));
    }

  private:
    WebBackend& backend_;
    GameKeeper& keeper_;
};

enum class Request { None, Play, Replay };
Request request = Request::Play;  // the page opens on a game
std::string replayPath;
bool running = false;
std::ostringstream* liveRecord = nullptr;
std::string lastRecord;
std::string demoText;
std::string screenText;
Framebuffer picture{};

void ask(Request r) {
    request = r;
    if (WebBackend* b = webBackend()) {
        if (running) b->abandonRun();
    }
    WebBackend::wake();
}

bool pressBetweenRuns(Press p) {
    if (p.key == Press::Key::Enter || p.key == Press::Key::Space) ask(Request::Play);
    return true;
}

void runOnce(WebBackend& backend, Request r) {
    std::optional<Demo> demo;
    if (r == Request::Replay) {
        try {
            demo = readDemoFile(replayPath);
        } catch (const ProgramExit& e) {
            const std::string line = "kelvotrane: " + e.message;
            kv_page_ended(1, e.status, line.c_str(), "", 0, 0);
            return;
        }
    }
    double clock = 0;
    if (demo) {
        clock = demo->clockSeconds;
    } else {
        parseClock(formatClock(hostClockSeconds()), clock);
    }
    std::ostringstream record;
    SessionSetup setup;
    setup.backend = &backend;
    if (demo) setup.replay(*demo);
    setup.clockSeconds = clock;
    setup.record = &record;
    // Watching a kept game must not keep it again.
    // A game played here says the page's speed (a watch's own speed is never kept).
    std::optional<GameKeeper> keeper;
    std::optional<TicketAtTitle> tickets;
    if (!demo) {
        keeper.emplace(
            clock, setup.start,
            [](const KeptGame& g) {
                kv_page_kept(g.score, g.level, static_cast<double>(g.frames), g.demo.c_str());
            },
            [percent = kv_page_speed()] { return percent; });
        setup.observers.push_back(&*keeper);
        tickets.emplace(backend, *keeper);
        setup.observers.push_back(&*tickets);
    }

    liveRecord = &record;
    running = true;
    backend.runBegins();
    kv_page_started(demo ? 1 : 0);
    const RunOutcome outcome = runSession(setup);
    backend.runEnds();
    running = false;
    liveRecord = nullptr;
    lastRecord = record.str();

    const Machine& m = machine();
    // A replay of a game kept by other rules says so beside its end.
    const std::optional<std::string> other = demo ? otherRules(*demo, "kept") : std::nullopt;
    const std::string line = outcome.status != 0 ? "kelvotrane: " + outcome.message
                             : other             ? "This game was " + *other + "."
                                                 : "";
    const std::string state = outcome.status == 0 ? stateJson(game) : "";
    kv_page_ended(demo ? 1 : 0, outcome.status, line.c_str(), state.c_str(),
                  static_cast<double>(m.frame), static_cast<double>(m.now));
}

}  // namespace
}  // namespace kv

extern "C" {

// Play again, from the page's button; ends the run under way.
EMSCRIPTEN_KEEPALIVE void kv_play_again() {
    kv::ask(kv::Request::Play);
}

// Replays the demo the page has written at `path`; ends the run under way.
EMSCRIPTEN_KEEPALIVE void kv_replay(const char* path) {
    kv::replayPath = path;
    kv::ask(kv::Request::Replay);
}

// The run under way or the last one, as a demo. One under way ends, in the demo, where it is
// now, as if the window were closed there.
EMSCRIPTEN_KEEPALIVE const char* kv_demo_text() {
    if (kv::running && kv::liveRecord != nullptr) {
        kv::demoText = kv::liveRecord->str() +
                       kv::pressLine(kv::machine().now, kv::Press::of(kv::Press::Key::F1));
    } else {
        kv::demoText = kv::lastRecord;
    }
    return kv::demoText.c_str();
}

// Where the run is: virtual seconds since it began, and its frame.
EMSCRIPTEN_KEEPALIVE double kv_virtual_seconds() {
    return static_cast<double>(kv::machine().now) / 1e9;
}
EMSCRIPTEN_KEEPALIVE double kv_frame() {
    return static_cast<double>(kv::machine().frame);
}

EMSCRIPTEN_KEEPALIVE const float* kv_audio_render(int count) {
    kv::WebBackend* b = kv::webBackend();
    return b != nullptr ? b->renderAudio(count) : nullptr;
}

// Sound from a press of one of the page's buttons, which the browser lets start it as a key does.
EMSCRIPTEN_KEEPALIVE void kv_start_audio() {
    if (kv::WebBackend* b = kv::webBackend()) b->startAudio();
}

EMSCRIPTEN_KEEPALIVE void kv_set_muted(int muted) {
    if (kv::WebBackend* b = kv::webBackend()) b->setMuted(muted != 0);
}

// Watching a run: its speed in % (the next run starts at the page's own) and a pause.
EMSCRIPTEN_KEEPALIVE void kv_set_speed(double percent) {
    if (kv::WebBackend* b = kv::webBackend()) b->setSpeed(percent);
}
EMSCRIPTEN_KEEPALIVE void kv_set_paused(int paused) {
    if (kv::WebBackend* b = kv::webBackend()) b->setPaused(paused != 0);
}

// A key from one of the page's own controls (a button on the screen, say): `code` and `key` as
// a keyboard event of the page gives them ("ArrowLeft", "ArrowLeft"; "KeyA", "a").
EMSCRIPTEN_KEEPALIVE void kv_key_down(const char* code, const char* key) {
    if (kv::WebBackend* b = kv::webBackend())
        b->keyEvent(kv::webKeyOf(code, key, false, false, false), false);
}

// A 320 x 200 picture of colour numbers, which the page fills and kv_screen_json reads as the
// text grid: the page's test reads back the canvas with it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kv_picture() {
    return kv::picture.data();
}

EMSCRIPTEN_KEEPALIVE const char* kv_screen_json() {
    kv::screenText = kv::screenJson(kv::readScreenText(kv::picture));
    return kv::screenText.c_str();
}

}  // extern "C"

int main() {
    // The picture files are packed with the page into this folder.
    if (chdir("/data") != 0) return 1;
    kv::WebBackend backend(kv::kv_page_speed());
    backend.betweenRuns = kv::pressBetweenRuns;
    for (;;) {
        while (kv::request == kv::Request::None) kv::WebBackend::sleepMs(60'000);
        const kv::Request r = kv::request;
        kv::request = kv::Request::None;
        kv::runOnce(backend, r);
    }
}
