#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/run_session.h"
#include "app/scores_command.h"
#include "app/screen_text.h"
#include "app/screenshot.h"
#include "app/state_json.h"
#include "board/client_commands.h"
#include "board/client_send.h"
#include "board/client_ticket.h"
#include "core/game_state.h"
#include "host/headless_backend.h"
#include "host/host_clock.h"
#include "machine/program.h"
#include "records/demo_file.h"
#include "records/game_keeper.h"
#include "records/output_file.h"
#include "records/score_folder.h"
#include "records/stale_temporaries.h"
#include "video/video_encoder.h"
#include "video/video_interrupt.h"
#include "video/video_progress.h"
#include "video/video_recorder.h"

namespace kv {

namespace {

void printLine(std::ostream& stream, const std::string& message) {
    stream << "kelvotrane: " << message << '\n' << std::flush;
}

// What an output that is a named pipe says before it waits for a program to read it.
std::function<void()> waitNotice(std::ostream& err, const std::string& path) {
    return [&err, path] {
        printLine(err, "waiting for a program to read " + path +
                           " (a named pipe: start its reader, or press Ctrl+C)");
    };
}

std::string timedemoLine(std::uint64_t frames, VirtualNs virtualNs, double realSeconds) {
    const double virtualSeconds = static_cast<double>(virtualNs) / 1e9;
    char line[200];
    if (realSeconds > 0) {
        std::snprintf(line, sizeof line,
                      "timedemo: %llu frames, %.3f s virtual, %.6f s real, %.1f times real time\n",
                      static_cast<unsigned long long>(frames), virtualSeconds, realSeconds,
                      virtualSeconds / realSeconds);
    } else {
        std::snprintf(line, sizeof line, "timedemo: %llu frames, %.3f s virtual, %.6f s real\n",
                      static_cast<unsigned long long>(frames), virtualSeconds, realSeconds);
    }
    return line;
}

// --video's encoder, or a line for the user (status 2) when the file cannot be written at all.
std::unique_ptr<VideoEncoder> openVideo(const Options& options, std::ostream& err,
                                        std::string& error) {
    const std::optional<VideoFormat> format = videoFormatOf(options.video);
    if (!format) {
        error = "--video: cannot tell what to write to " + options.video +
                " by its name: end it in " + videoFormatList();
        return nullptr;
    }
    // What a --video into the same name killed by SIGKILL left; a live one writes as it goes.
    const std::size_t slash = options.video.rfind('/');
    removeStaleTemporaries(slash == std::string::npos ? "." : options.video.substr(0, slash),
                           options.video.substr(slash + 1));
    return VideoEncoder::open(
        {options.video, *format, options.videoScale, waitNotice(err, options.video)}, error);
}

// The moment of a demo's last timed press and the frame of its last frame press: how far
// into it a replay is.
DemoEnd demoEndOf(const std::vector<ScriptedPress>& presses) {
    DemoEnd end;
    for (const ScriptedPress& p : presses) {
        if (p.kind == ScriptedPress::Kind::AtTime) end.at = std::max(end.at, p.at);
        if (p.kind == ScriptedPress::Kind::AtFrame) end.frame = std::max(end.frame, p.frame);
    }
    return end;
}

}  // namespace

int runCommandLine(const Options& options, const WindowFactory& openWindow, std::ostream& out,
                   std::ostream& err) {
    std::string noFolder;
    const std::string scoreDir = standardScoreFolder(noFolder);
    const board::BoardLink link{options.boardUrl, options.boardName, scoreDir};
    if (options.scores) {
        if (scoreDir.empty()) {
            printLine(err, "cannot find the table of best games: " + noFolder);
            return 1;
        }
        // The column of the board shows once a board is set, or games were sent to one.
        struct stat outbox {};
        const bool board = !link.url.empty() || ::stat(link.outboxDir().c_str(), &outbox) == 0;
        return showScores(scoreDir, options.check, out, err,
                          board ? BoardColumn([&link](const std::vector<ScoreEntry>& entries) {
                              return board::boardStatuses(link, entries);
                          })
                                : BoardColumn());
    }
    if (options.showBoard || !options.submit.empty()) {
        if (scoreDir.empty()) {
            printLine(err, "cannot find the folder of the outbox: " + noFolder);
            return 1;
        }
        return options.showBoard ? board::showBoard(link, out, err, options.daily)
                                 : board::submitDemo(link, options.submit, out, err);
    }
    if (options.daily) {
        if (link.url.empty()) {
            printLine(err,
                      "--daily plays the day's run of a board, and none is set: give --board "
                      "URL, or url = \"...\" under [board] in the settings");
            return 2;
        }
        if (link.name.empty()) {
            printLine(err,
                      "--daily plays the day's run under a name, and none is set: give --name "
                      "NAME, or name = \"...\" under [board] in the settings");
            return 2;
        }
        if (scoreDir.empty()) {
            printLine(err, "cannot play the day's run: its games are sent from the outbox, and " +
                               noFolder);
            return 1;
        }
    }
    const std::string& demoPath = !options.timeDemo.empty() ? options.timeDemo : options.playDemo;
    const bool headless = options.headless || !options.timeDemo.empty();

    // The demo is read in full before any output is opened: --record may name the same file.
    std::optional<Demo> demo;
    std::unique_ptr<Backend> backend;
    try {
        if (!demoPath.empty()) demo = readDemoFile(demoPath);
        if (demo) {
            if (const std::optional<std::string> other =
                    otherRules(*demo, demo->start ? "kept" : "recorded"))
                printLine(err, demoPath + ": " + *other + ", so it may replay to another game");
        }
    } catch (const ProgramExit& e) {
        printLine(err, e.message);
        return e.status;
    }
    // Before the window opens: a video that cannot be written is known before anything runs.
    std::unique_ptr<VideoEncoder> video;
    if (!options.video.empty()) {
        std::string error;
        video = openVideo(options, err, error);
        if (!video) {
            printLine(err, error);
            return 2;
        }
    }
    try {
        if (headless) {
            backend = std::make_unique<HeadlessBackend>();
        } else {
            backend = openWindow(options);
        }
    } catch (const ProgramExit& e) {
        printLine(err, e.message);
        return e.status;
    }

    // The clock line written is the clock used, so that a replay starts from the very same.
    double clock = 0;
    if (demo) {
        clock = demo->clockSeconds;
    } else {
        parseClock(formatClock(hostClockSeconds()), clock);
    }

    OutputFile record(options.record, waitNotice(err, options.record));
    OutputFile trace(options.trace, waitNotice(err, options.trace));
    OutputFile tones(options.tones, waitNotice(err, options.tones));
    SessionSetup setup;
    setup.backend = backend.get();
    // The video's watchers; the signals are watched once the window has put its own in place.
    std::optional<VideoRecorder> recorder;
    std::optional<InterruptWatch> interrupts;
    std::optional<VideoProgress> progress;
    if (video) {
        const VideoFormatInfo& format = videoFormatInfo(*videoFormatOf(options.video));
        recorder.emplace(*video, format.framesPerSecond, format.sound);
        interrupts.emplace();
        setup.observers.push_back(&*recorder);
        setup.observers.push_back(&*interrupts);
        if (headless && &err == &std::cerr && ::isatty(STDERR_FILENO)) {
            progress.emplace(err, *video, format.framesPerSecond,
                             demo ? demoEndOf(demo->presses) : DemoEnd{});
            setup.observers.push_back(&*progress);
        }
    }
    if (demo) setup.replay(*demo);
    setup.clockSeconds = clock;
    setup.lastFrame = options.frames;
    setup.record = record.stream();
    setup.trace = trace.stream();
    setup.tones = tones.stream();

    // Watching a kept game must not keep it again: a replay keeps only when asked to.
    std::set<std::string> said;
    std::mutex sayMutex;  // the board's sender says its lines from a thread of its own
    const auto sayOnce = [&](const std::string& line) {
        const std::lock_guard lock(sayMutex);
        if (said.insert(line).second) printLine(err, line);
    };
    ScoreFolder scoreFolder(scoreDir, sayOnce);
    std::optional<GameKeeper> keeper;
    // The games kept go to the board from a thread of their own: the game only drops each in
    // the outbox.
    std::optional<board::OutboxSender> sender;
    const bool keeping = options.keep || (!options.noKeep && demoPath.empty());
    if (keeping && !link.url.empty() && !scoreDir.empty()) sender.emplace(link, sayOnce);
    if (keeping) {
        const auto keep = [&](const KeptGame& kept) {
            if (scoreDir.empty()) {
                sayOnce("cannot keep this game's score: " + noFolder +
                        " (set one, or play with --no-keep)");
                return;
            }
            std::string demoName;
            if (!scoreFolder.keep(kept, tableDateNow(), &demoName) || !sender) return;
            board::OutboxEntry entry;
            entry.claim = std::llround(kept.score);
            entry.kept = demoName;
            entry.demo = kept.demo;
            sender->put(std::move(entry));
        };
        // A headless run goes at no pace of its own: its games say no speed.
        std::function<double()> speed;
        if (!headless) speed = [percent = options.speedPercent] { return percent; };
        keeper.emplace(clock, setup.start, keep, speed);
        setup.observers.push_back(&*keeper);
    }
    // A game played for a board starts from the state of a ticket it asks for as it leaves its
    // title; a board that does not answer at once leaves it an open run, as without one.
    // A replay follows its demo's own start, ticket or none. The day's run asks for the ticket
    // of the board's day, and says when a game does not count for it.
    std::optional<board::TicketAtTitle> tickets;
    if (keeper && sender && demoPath.empty())
        tickets.emplace(link, *keeper, options.ticketWaitMs,
                        options.daily ? board::TicketAtTitle::Say(sayOnce) : nullptr);
    if (tickets) setup.observers.push_back(&*tickets);

    const auto realStart = std::chrono::steady_clock::now();
    RunOutcome outcome = runSession(setup);
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    backend.reset();
    // What is still being sent gets a moment; what is not sent waits for the next start.
    if (sender) sender->finish(std::chrono::seconds(3));
    // A signal ends the run as F1 would: only the video, cut short, is dropped.
    const int interrupted = interrupts ? interrupts->signal() : 0;
    if (video) {
        const bool whole = outcome.status == 0 && interrupted == 0;
        std::string error;
        if (whole) {
            try {
                recorder->finish(machine());
            } catch (const ProgramExit& e) {
                error = e.message;
            }
        }
        const std::string finished = video->finish(whole && error.empty());
        if (error.empty()) error = finished;
        if (progress && whole) progress->finish(machine());
        if (progress && !whole) err << '\n';
        if (!error.empty() && whole) outcome = {1, error};
    }

    // A run that failed leaves none of its outputs behind, not even a part.
    std::vector<std::string> errors;
    for (OutputFile* file : {&record, &trace, &tones}) {
        std::string error = file->close(outcome.status == 0);
        if (!error.empty()) errors.push_back(std::move(error));
    }
    if (outcome.status != 0) {
        printLine(err, outcome.message);
        for (const std::string& e : errors) printLine(err, e);
        return outcome.status;
    }

    const Machine& m = machine();
    if (!options.timeDemo.empty()) out << timedemoLine(m.frame, m.now, realSeconds) << std::flush;
    if (!options.screenshot.empty())
        errors.push_back(
            writeScreenshot(options.screenshot, m.pixels, waitNotice(err, options.screenshot)));
    if (!options.dumpState.empty())
        errors.push_back(writeTextFile(options.dumpState, stateJson(game) + "\n",
                                       waitNotice(err, options.dumpState)));
    if (!options.dumpScreen.empty())
        errors.push_back(writeTextFile(options.dumpScreen, screenJson(readScreenText(m.pixels)),
                                       waitNotice(err, options.dumpScreen)));

    int status = 0;
    if (interrupted != 0) {
        printLine(err, std::string("interrupted by ") + InterruptWatch::nameOf(interrupted) +
                           ": the video is not written; the run's other files are");
        status = 128 + interrupted;
    }
    for (const std::string& e : errors) {
        if (e.empty()) continue;
        printLine(err, e);
        if (status == 0) status = 1;
    }
    return status;
}

}  // namespace kv
