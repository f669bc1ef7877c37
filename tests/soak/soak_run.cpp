/*
 * Plays game after game on a headless backend with random presses and checks that the state keeps
 * its rules, that frames begin at one stack depth and that memory stays flat. runSoak starts a
 * session, the random script feeds it keys, and the watch checks the state as each frame begins
 * and ends. The watch ends a session by throwing TerminateSignal; a game over restarts inside the
 * same session, so one session can hold several games. Counts and the first memory readings live
 * in one report shared by all sessions, and the watch's done() decides whether another session
 * starts.
 */
#include "soak/soak_run.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "app/run_session.h"
#include "core/game_state.h"
#include "host/headless_backend.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/program.h"
#include "soak/invariants.h"

#if defined(__SANITIZE_ADDRESS__)
#define KV_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined to the condition above, since a preprocessor without __has_feature
// could not parse the call.
#define KV_SOAK_ASAN 1
#endif
#endif

#ifdef KV_SOAK_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kv {

namespace {

// The second field of statm is the resident size in pages; the first is read only to get past it.
// With 4096-byte pages, 300 pages give 1200 KiB. If the file cannot be read, the result is 0.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The heap in use, without what the allocator keeps back; under AddressSanitizer its own
// count, which leaves out the quarantine of freed blocks.
long long heapBytes() {
#ifdef KV_SOAK_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// Growth from the first game to the last that still counts as flat.
constexpr long long kHeapSlackBytes = 64 * 1024;
// Wider than the heap's slack because resident memory moves in whole pages and includes freed
// blocks the allocator keeps.
constexpr long kResidentSlackKiB = 1024;

// Presses at random moments, the mix changing from game to game: now a busy player, now a
// slow one, firing much or little. F1 and Escape end the program, so they are left out.
class RandomPresses final : public InputScript {
  public:
    explicit RandomPresses(std::uint64_t seed) : rng_(seed) { newGame(0); }
    VirtualNs nextPressAt() const override { return due_; }
    std::optional<Press> takeDuePress(VirtualNs now) override {
        if (due_ > now) return std::nullopt;
        // Counted from now, not from the old due time, so a late call leaves no backlog of
        // presses. The gap is drawn before the key; swapping the draws would change the games a
        // seed plays.
        due_ = now + gap();
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        using K = Press::Key;
        // Down takes its percentage, Left and Right about 40% each of the rest, the other keys
        // what remains. At 30, picks 0 to 29 are Down, 30 to 57 Left, 58 to 85 Right and 86 to 99
        // one of the others.
        if (pick < downPercent_) return Press::of(K::Down);
        if (pick < downPercent_ + (100 - downPercent_) * 4 / 10) return Press::of(K::Left);
        if (pick < downPercent_ + (100 - downPercent_) * 8 / 10) return Press::of(K::Right);
        static constexpr Press kOthers[] = {Press::of(K::Space), Press::of(K::Enter),
                                            Press::typed('a'), Press::extended(0x48)};
        return kOthers[std::uniform_int_distribution<int>(0, 3)(rng_)];
    }
    // A new mix; the next press comes a gap after `now`.
    void newGame(VirtualNs now) {
        static const VirtualNs kMeanGapsNs[] = {8'000'000, 40'000'000, 200'000'000};
        static const int kDownPercents[] = {5, 30, 60};
        meanGapNs_ = kMeanGapsNs[std::uniform_int_distribution<int>(0, 2)(rng_)];
        downPercent_ = kDownPercents[std::uniform_int_distribution<int>(0, 2)(rng_)];
        due_ = now + gap();
    }

  private:
    // Uniform from 1 to twice the mean plus 1. The 1 keeps the next press later than the current
    // one, so two never fall due at the same instant.
    VirtualNs gap() {
        return 1 + std::uniform_int_distribution<VirtualNs>(0, 2 * meanGapNs_)(rng_);
    }

    std::mt19937_64 rng_;
    VirtualNs due_ = 0;
    VirtualNs meanGapNs_ = 0;
    int downPercent_ = 0;
};

// Watches every frame of every game and ends the run when the soak is done or a rule broke.
class SoakWatch final : public RunObserver {
  public:
    SoakWatch(const SoakOptions& options, SoakReport& report, RandomPresses& presses,
              const volatile char* stackBase)
        : options_(options), report_(report), presses_(presses), base_(stackBase) {}

    void frameBegins(std::uint64_t frame) override {
        volatile char here = 0;
        const long long depth = depthAt(&here);
        // 0 means no frame has been measured yet. The first frame sets the depth for all later
        // ones, across sessions too, so a restart that left calls on the stack would show up here.
        if (report_.frameStackBytes == 0) report_.frameStackBytes = depth;
        if (depth != report_.frameStackBytes)
            fail("the stack where a frame begins moved from " +
                 std::to_string(report_.frameStackBytes) + " to " + std::to_string(depth) +
                 " bytes");
        if (stop_) throw TerminateSignal{};
        check(frame, "begins");
        ++report_.frames;
        ++gameFrames_;
        if (options_.totalFrames > 0 && report_.frames >= options_.totalFrames) {
            // The game under way is not counted as played, but its memory is still read. This
            // limit is tested first, so it wins when both are reached in one frame.
            ended(false);
            done_ = true;
            throw TerminateSignal{};
        }
        if (options_.gameFrames > 0 && gameFrames_ >= options_.gameFrames) {
            ++report_.cut;
            ended(true);
            throw TerminateSignal{};
        }
    }
    void frameEnds(std::uint64_t frame) override {
        volatile char here = 0;
        depthAt(&here);
        check(frame, "ends");
    }
    void pressDelivered(VirtualNs, Press) override {
        volatile char here = 0;
        // Depth is sampled only in these callbacks, so the deepest value reported is the deepest
        // of those moments.
        depthAt(&here);
    }
    void toneStarted(const Tone&) override {
        volatile char here = 0;
        depthAt(&here);
    }
    void restarted() override {
        ++report_.restarts;
        ended(true);
        // The end cannot be thrown from here, inside the restart; the next frame ends it.
        if (report_.games >= options_.games) stop_ = true;
    }

    // The run about to start is a fresh program, its clock back at 0.
    void sessionBegins() {
        lastScore_ = 0;
        gameFrames_ = 0;
        // After a cut game the due time still belongs to the old clock; left alone, it would hold
        // back all presses until the new clock caught up.
        presses_.newGame(0);
    }
    bool done() const { return done_ || stop_ || !report_.ok || report_.games >= options_.games; }

  private:
    long long depthAt(const volatile char* here) {
        const long long depth = base_ - here;
        if (depth > report_.deepestStackBytes) report_.deepestStackBytes = depth;
        return depth;
    }

    void check(std::uint64_t frame, const char* where) {
        // Counts checks, not frames: a frame can add two, one at its beginning and one at its end.
        if (!starFieldSetUp(game)) ++report_.framesWithoutStars;
        std::vector<std::string> broken = brokenInvariants(game);
        if (game.score < lastScore_) broken.push_back("score fell within a game");
        lastScore_ = game.score;
        if (broken.empty()) return;
        std::string text;
        for (const std::string& b : broken) text += (text.empty() ? "" : "; ") + b;
        fail("game " + std::to_string(report_.games + 1) + ", frame " + std::to_string(frame) +
             " " + where + ": " + text);
    }

    // A game is over; `counted` whether it adds to the games played.
    void ended(bool counted) {
        if (counted) ++report_.games;
        report_.lastResidentKiB = residentKiB();
        report_.lastHeapBytes = heapBytes();
        // The first finished game is the baseline, so start-up allocations do not count as growth.
        // The test for 0 keeps it in place when the frame total stops the second game, while the
        // count is still 1.
        if (report_.games == 1 && report_.firstResidentKiB == 0) {
            report_.firstResidentKiB = report_.lastResidentKiB;
            report_.firstHeapBytes = report_.lastHeapBytes;
        }
        lastScore_ = 0;
        gameFrames_ = 0;
        // A game over goes on in the same run, on the same clock; a run cut short starts
        // afresh, from sessionBegins.
        presses_.newGame(machine().now);
    }

    // Keeps the first failure, with the seed needed to replay it, and always throws, so nothing
    // after a call to it runs.
    void fail(const std::string& what) {
        if (report_.ok) {
            report_.ok = false;
            report_.failure = what + " (seed " + std::to_string(options_.seed) + ")";
        }
        throw TerminateSignal{};
    }

    const SoakOptions& options_;
    SoakReport& report_;
    RandomPresses& presses_;
    const volatile char* base_;
    float lastScore_ = 0;
    std::uint64_t gameFrames_ = 0;
    bool stop_ = false;
    bool done_ = false;
};

}  // namespace

SoakReport runSoak(const SoakOptions& options) {
    SoakReport report;
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path(ec);
    if (!options.dataDir.empty()) std::filesystem::current_path(options.dataDir, ec);
    if (ec) {
        report.ok = false;
        report.failure = "cannot enter the data directory " + options.dataDir + ": " + ec.message();
        return report;
    }

    const auto start = std::chrono::steady_clock::now();
    // Stack depths are measured from this local, which outlives every session.
    volatile char base = 0;
    RandomPresses presses(options.seed);
    SoakWatch watch(options, report, presses, &base);
    HeadlessBackend headless;
    while (!watch.done()) {
        SessionSetup setup;
        setup.backend = &headless;
        setup.inputs = &presses;
        // A repeatable start time within one day: seed 11 with no games played gives 87109 % 86400
        // = 709, and each game counted moves it on by a second.
        setup.clockSeconds = static_cast<double>((options.seed * 7919 + report.games) % 86400);
        setup.observers.push_back(&watch);
        watch.sessionBegins();
        const std::uint64_t gamesBefore = report.games;
        const RunOutcome outcome = runSession(setup);
        if (outcome.status != 0) {
            report.ok = false;
            report.failure = "the run failed: " + outcome.message;
        } else if (report.ok && report.games == gamesBefore && !watch.done()) {
            report.ok = false;
            report.failure =
                "the program ended by itself in game " + std::to_string(report.games + 1);
        }
    }
    report.realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!options.dataDir.empty()) std::filesystem::current_path(previous, ec);

    // With a single game there is no later one to compare.
    if (report.ok && report.games > 1) {
        if (report.lastHeapBytes - report.firstHeapBytes > kHeapSlackBytes) {
            report.ok = false;
            report.failure = "the heap in use grew from " + std::to_string(report.firstHeapBytes) +
                             " to " + std::to_string(report.lastHeapBytes) + " bytes";
        }
#ifndef KV_SOAK_ASAN
        // Skipped under AddressSanitizer, whose quarantine holds on to freed blocks. If the heap
        // grew as well, this message replaces that one.
        if (report.lastResidentKiB - report.firstResidentKiB > kResidentSlackKiB) {
            report.ok = false;
            report.failure = "resident memory grew from " +
                             std::to_string(report.firstResidentKiB) + " to " +
                             std::to_string(report.lastResidentKiB) + " KiB";
        }
#endif
    }
    return report;
}

// Restarts and cut games add up to the games; one stopped by the frame total shows only in the
// frames.
std::string describe(const SoakReport& r) {
    std::ostringstream line;
    line << "soak: " << r.games << " games (" << r.restarts << " through game over and restart, "
         << r.cut << " cut at the frame limit), " << r.frames << " frames, " << r.realSeconds
         << " s real; resident " << r.firstResidentKiB << " KiB after the first game, "
         << r.lastResidentKiB << " KiB after the last; heap in use " << r.firstHeapBytes << " then "
         << r.lastHeapBytes << " bytes; stack " << r.frameStackBytes
         << " bytes at every frame start, " << r.deepestStackBytes << " at the deepest";
    if (r.framesWithoutStars > 0)
        line << "; the star field was not set up at " << r.framesWithoutStars
             << " frame marks, so its ranges went unchecked there";
    return line.str();
}

}  // namespace kv
