/*
 * Shows how far and how fast a video is encoded, on one line rewritten in place. Looks are
 * scheduled in virtual time, but host time decides whether one redraws the line. finish() skips
 * that check and ends the line.
 */
#include "video/video_progress.h"

#include <algorithm>
#include <cstdio>

#include "machine/machine.h"

namespace kv {

namespace {

// Virtual time, so the host clock is read at most once per 100 ms of the run.
constexpr VirtualNs kLookEveryNs = 100'000'000;
constexpr auto kShowEvery = std::chrono::milliseconds(250);

}  // namespace

VideoProgress::VideoProgress(std::ostream& out, const VideoEncoder& encoder, int framesPerSecond,
                             DemoEnd demoEnd)
    : out_(out), encoder_(encoder), fps_(framesPerSecond), demoEnd_(demoEnd) {}

void VideoProgress::lookAt(const Machine& m) {
    next_ = m.now + kLookEveryNs;
    if (std::chrono::steady_clock::now() - shown_ >= kShowEvery) show(m, false);
}

void VideoProgress::finish(const Machine& m) {
    show(m, true);
}

void VideoProgress::show(const Machine& m, bool done) {
    const auto now = std::chrono::steady_clock::now();
    shown_ = now;
    const double real = std::chrono::duration<double>(now - start_).count();
    const std::uint64_t frames = encoder_.framesWritten();
    char line[160];
    int used = std::snprintf(line, sizeof line, "\rvideo: %llu frames",
                             static_cast<unsigned long long>(frames));
    if ((demoEnd_.at > 0 || demoEnd_.frame > 0) && used > 0) {
        // The demo is over once both its kinds of press are: the lesser share.
        double share = 100.0;
        // At 5 s of 10 s and frame 90 of 100, the shares are 50 and 90, so 50 is shown.
        if (demoEnd_.at > 0)
            share = std::min(share,
                             100.0 * static_cast<double>(m.now) / static_cast<double>(demoEnd_.at));
        if (demoEnd_.frame > 0)
            share = std::min(
                share, 100.0 * static_cast<double>(m.frame) / static_cast<double>(demoEnd_.frame));
        // Holds at 99 until finish(), since frames may still come after the last press.
        share = done ? 100.0 : std::min(99.0, share);
        used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                              ", %.0f %% of the demo", share);
    }
    // 1800 frames at 60 a second in 10 real seconds give 3.0; the trailing blanks cover a longer
    // earlier line.
    if (real > 0 && used > 0)
        std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                      ", %.1f times real time  ", static_cast<double>(frames) / fps_ / real);
    out_ << line << (done ? "\n" : "") << std::flush;
}

}  // namespace kv
