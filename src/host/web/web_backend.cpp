#include "host/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>

#include "host/web/web_keys.h"
#include "machine/program.h"

namespace kv {

namespace {

// The page's side: web/page.js puts these on Module.kvPage.
// clang-format off
EM_JS(void, kv_present, (const void* pixels, const void* parts, int count), {
    Module.kvPage.present(pixels, parts, count);
});
EM_JS(void, kv_toggle_fullscreen, (), {
    Module.kvPage.toggleFullscreen();
});

// What the sleeps share: how a sleep waits (below), the wake-up a key or the page can call,
// the time the page has spent hidden, and while it is hidden the page's audio is suspended.
EM_JS(void, kv_sleeper_install, (), {
    const s = {wake: null, shown: null, hiddenMs: 0, sleeps: 0,
               hiddenSince: document.hidden ? performance.now() : -1,
               suspend: typeof Asyncify == "undefined"
                   ? function(f) { return new Promise(f); }
                   : function(f) { return Asyncify.handleSleep(f); }};
    Module.kvSleeper = s;
    document.addEventListener("visibilitychange", function() {
        const audio = Module.kvAudio;
        if (document.hidden) {
            if (s.hiddenSince < 0) s.hiddenSince = performance.now();
            if (audio) audio.context.suspend();
            return;
        }
        if (s.hiddenSince >= 0) s.hiddenMs += performance.now() - s.hiddenSince;
        s.hiddenSince = -1;
        if (audio && !audio.asleep) audio.context.resume();
        if (s.shown) s.shown();
    });
});
EM_JS(double, kv_hidden_ms, (), {
    const s = Module.kvSleeper;
    const ms = s.hiddenMs;
    s.hiddenMs = 0;
    return ms;
});

// The sleep ends after `ms`, or at the browser's next animation frame when `toFrame`, or
// earlier when kv_wake is called (a key, a request of the page); it gives the browser its
// event loop back, so the tab stays responsive. It returns the moment of the animation frame
// it ended at, or -1. A sleep that ends while the page is hidden goes on until it is shown
// (an animation frame never comes then): a hidden page's game waits and costs nothing.
// Where the browser switches stacks, page.js has made this import one that suspends the game
// on the promise it returns; the Asyncify build unwinds the game's stack on Asyncify's own
// callback instead (no promise), and rewinds it at the wake-up.
EM_JS(double, kv_sleep, (double ms, int toFrame), {
    const s = Module.kvSleeper;
    return s.suspend(function(wakeUp) {
        s.sleeps++;
        let timer = 0;
        let frame = 0;
        let ended = false;
        const end = function(at) {
            if (ended) return;
            ended = true;
            clearTimeout(timer);
            cancelAnimationFrame(frame);
            s.wake = null;
            if (!document.hidden) {
                wakeUp(at);
                return;
            }
            s.shown = function() {
                s.shown = null;
                wakeUp(-1);
            };
        };
        // kv_wake is called from within the game's code (a key's handler), which returns
        // before the sleeping game goes on.
        s.wake = function() {
            s.wake = null;
            queueMicrotask(function() { end(-1); });
        };
        if (toFrame) {
            frame = requestAnimationFrame(function() { end(performance.now()); });
        } else {
            timer = setTimeout(end, ms, -1);
        }
    });
});
EM_JS(void, kv_wake, (), {
    const s = Module.kvSleeper;
    if (s && s.wake) s.wake();
});

// Tones are rendered by the game's synthesiser on the page's thread and played by a script
// processor, which asks for each buffer as it needs it.
EM_JS(double, kv_audio_start, (int frames), {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    try {
        const context = new Context();
        const node = context.createScriptProcessor(frames, 0, 1);
        node.onaudioprocess = function(event) {
            const out = event.outputBuffer.getChannelData(0);
            const at = Module._kv_audio_render(out.length) >> 2;
            out.set(HEAPF32.subarray(at, at + out.length));
            // What has been played, for a look from the console or a test.
            Module.kvAudio.buffers++;
            for (let i = 0; i < out.length; i += 16) {
                Module.kvAudio.peak = Math.max(Module.kvAudio.peak, Math.abs(out[i]));
            }
        };
        node.connect(context.destination);
        Module.kvAudio = {context: context, node: node, buffers: 0, peak: 0, asleep: false};
        if (context.state != "running" && !document.hidden) context.resume();
        return context.sampleRate;
    } catch (e) {
        return 0;
    }
});
// A context that plays only silence still costs the browser a few % of a core: it sleeps
// while the game is quiet, unless the page is recording its sound.
EM_JS(void, kv_audio_suspend, (), {
    const audio = Module.kvAudio;
    if (!audio || audio.keepAwake) return;
    audio.asleep = true;
    audio.context.suspend();
});
EM_JS(void, kv_audio_resume, (), {
    const audio = Module.kvAudio;
    if (!audio) return;
    audio.asleep = false;
    if (!document.hidden) audio.context.resume();
});
// clang-format on

constexpr double kRefreshHz = 60;
// A wait shorter than this is not worth a timer: a browser makes a timer set from a timer's
// own run (as every sleep of the game is) wait at least 4 ms.
constexpr RealNs kCloseEnoughNs = 4'000'000;
// A sleep that ends this close before the next present waits for the animation frame.
constexpr RealNs kFrameEarlyNs = 4'000'000;
// The page must get its thread back at least this often, even from a game that lags.
constexpr RealNs kYieldEveryNs = 50'000'000;
constexpr int kAudioFrames = 1024;
// How late the game may hand a tone over: it runs in bursts up to the next present.
constexpr double kHandOverSeconds = 0.025;
// Silence for this long puts the page's audio to sleep until the next tone.
constexpr double kQuietSeconds = 1.0;

WebBackend* theBackend = nullptr;
RealNs lastYield = 0;

RealNs pageNow() {
    return std::llround(emscripten_get_now() * 1e6);
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
    if (theBackend == nullptr) return EM_FALSE;
    const WebKey key = webKeyOf(e->code, e->key, e->ctrlKey, e->altKey, e->metaKey);
    return theBackend->keyEvent(key, e->repeat) ? EM_TRUE : EM_FALSE;
}

}  // namespace

WebBackend* webBackend() {
    return theBackend;
}

WebBackend::WebBackend(double speedPercent)
    : PacedBackend(speedPercent, kCloseEnoughNs), framePeriod_(std::llround(1e9 / kRefreshHz)) {
    theBackend = this;
    kv_sleeper_install();
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKeyDown);
}

WebBackend::~WebBackend() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    theBackend = nullptr;
}

void WebBackend::sleepMs(double ms) {
    const double frameAt = kv_sleep(std::max(0.0, ms), 0);
    lastYield = pageNow();
    if (theBackend != nullptr) theBackend->afterSleep(frameAt);
}

void WebBackend::wake() {
    kv_wake();
}

void WebBackend::afterSleep(double frameAtMs) {
    const double hiddenMs = kv_hidden_ms();
    if (hiddenMs > 0) {
        const auto hidden = static_cast<RealNs>(std::llround(hiddenMs * 1e6));
        pausedFor(hidden);
        nextPresent_ += hidden;
    }
    if (frameAtMs < 0) return;
    const auto at = static_cast<RealNs>(std::llround(frameAtMs * 1e6));
    // The refresh, from frames that follow one another.
    const RealNs since = at - lastFrame_;
    if (since > framePeriod_ / 2 && since < framePeriod_ * 3 / 2)
        framePeriod_ += (since - framePeriod_) / 8;
    lastFrame_ = at;
    nextPresent_ = std::min(nextPresent_, at);
}

void WebBackend::runBegins() {
    startAfresh();
    inRun_ = true;
    abandon_ = false;
    paused_ = false;
    pushWhole_ = true;
}

bool WebBackend::keyEvent(const WebKey& key, bool repeat) {
    switch (key.action) {
        case WebKey::Action::Ignore:
            return false;
        case WebKey::Action::ToggleFullscreen:
            if (!repeat) kv_toggle_fullscreen();
            return true;
        case WebKey::Action::Press:
            break;
    }
    startAudio();
    keyDown(key.press, pageNow());
    return true;
}

void WebBackend::keyDown(Press press, RealNs at) {
    if (!inRun_) {
        if (betweenRuns != nullptr) betweenRuns(press);
        return;
    }
    pressArrived(press, at);
    kv_wake();
}

void WebBackend::padsChanged() {
    for (const TimedPress& p : pads_.take()) keyDown(p.press, p.at);
}

void WebBackend::startAudio() {
    if (sampleRate_ > 0 && !asleep_) kv_audio_resume();
    if (sampleRate_ > 0 || bufferFrames_ < 0) return;
    sampleRate_ = kv_audio_start(kAudioFrames);
    if (sampleRate_ <= 0) {
        bufferFrames_ = -1;  // none to be had; asked once
        emscripten_log(EM_LOG_CONSOLE, "kelvotrane: no audio output; playing without sound");
        return;
    }
    bufferFrames_ = kAudioFrames;
    const auto handOver = static_cast<std::int64_t>(sampleRate_ * kHandOverSeconds);
    placer_ = std::make_unique<TonePlacer>(sampleRate_, speedPercent(), handOver, handOver);
    synth_ = std::make_unique<ToneSynth>(sampleRate_);
    quietSamples_ = static_cast<std::int64_t>(sampleRate_ * kQuietSeconds);
}

const float* WebBackend::renderAudio(int count) {
    samples_.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (synth_) {
        synth_->render(samples_.data(), samples_.size());
        if (!asleep_ && synth_->position() - synth_->lastEnd() > quietSamples_) {
            asleep_ = true;
            kv_audio_suspend();
        }
    } else {
        std::fill(samples_.begin(), samples_.end(), 0.0f);
    }
    return samples_.data();
}

void WebBackend::toneStarted(const Tone& tone) {
    if (!synth_ || muted_) return;
    if (asleep_) {
        asleep_ = false;
        kv_audio_resume();
    }
    // Nothing renders while the game runs: the next buffer begins where the last one ended.
    synth_->add(placer_->place(tone.start, tone.end, tone.pitchHz, synth_->position()));
}

RealNs WebBackend::realNow() const {
    return pageNow();
}

void WebBackend::setSpeed(double speedPercent) {
    if (!(speedPercent > 0)) return;
    changeSpeed(speedPercent);
    // Tones are placed at the new pace from the next one on.
    if (placer_) {
        const auto handOver = static_cast<std::int64_t>(sampleRate_ * kHandOverSeconds);
        placer_ = std::make_unique<TonePlacer>(sampleRate_, speedPercent, handOver, handOver);
    }
    kv_wake();
}

void WebBackend::setPaused(bool paused) {
    paused_ = paused;
    kv_wake();
}

void WebBackend::waitWhilePaused() {
    while (paused_ && !abandon_) {
        const RealNs from = pageNow();
        kv_sleep(60'000, 0);
        lastYield = pageNow();
        // A hidden page's time is the pause's too.
        kv_hidden_ms();
        const RealNs span = pageNow() - from;
        pausedFor(span);
        nextPresent_ += span;
    }
}

bool WebBackend::holdUntil(double ms, bool (*done)()) {
    const RealNs from = pageNow();
    const RealNs until = from + static_cast<RealNs>(std::llround(ms * 1e6));
    bool came = done();
    for (RealNs now = from; !came && !abandon_ && now < until; now = pageNow()) {
        kv_sleep(static_cast<double>(until - now) / 1e6, 0);
        came = done();
    }
    lastYield = pageNow();
    // A hidden page's time is held too.
    kv_hidden_ms();
    const RealNs span = pageNow() - from;
    pausedFor(span);
    nextPresent_ += span;
    return came;
}

void WebBackend::checkAbandoned() {
    if (!abandon_) return;
    abandon_ = false;
    throw TerminateSignal{};
}

void WebBackend::lookAtHost() {
    waitWhilePaused();
    checkAbandoned();
    const RealNs now = pageNow();
    if (pads_.nextRepeatAt() <= now) {
        pads_.repeatsDue(now);
        for (const TimedPress& p : pads_.take()) pressArrived(p.press, p.at);
    }
    // A game that lags gives the page its thread back now and then all the same.
    if (pageNow() - lastYield >= kYieldEveryNs) {
        sleepMs(0);
        checkAbandoned();
    }
}

void WebBackend::present(Machine& m) {
    if (pushWhole_) {
        pushWhole_ = false;
        image_.invalidate();
    }
    image_.update(m.pixels, m.dirtyTop, m.dirtyBottom);
    m.presented();
    const std::span<const PixelRect> parts = image_.parts();
    static_assert(sizeof(PixelRect) == 4 * sizeof(std::int32_t));
    if (!parts.empty()) kv_present(image_.bytes(), parts.data(), static_cast<int>(parts.size()));
}

void WebBackend::presentIfDue(Machine& m) {
    const RealNs t = realNow();
    if (t < nextPresent_) return;
    // The last point of the grid at or before now; points missed are skipped, not made up.
    nextPresent_ += framePeriod_ * ((t - nextPresent_) / framePeriod_ + 1);
    // Only the window's statistics look at these.
    m.hostPressesTaken.clear();
    if (presentWanted(m)) present(m);
}

void WebBackend::sleepUntil(RealNs until) {
    until = std::min(until, pads_.nextRepeatAt());
    const RealNs left = until - realNow();
    if (left <= 0) return;
    // A sleep up to the next present ends at the browser's animation frame, which is its
    // moment: presents keep step with the display, and a frame costs one wake-up.
    const bool toFrame = presentWanted(machine()) && until >= nextPresent_ - kFrameEarlyNs;
    const double frameAt = kv_sleep(static_cast<double>(left) / 1e6, toFrame ? 1 : 0);
    lastYield = pageNow();
    afterSleep(frameAt);
}

void WebBackend::finish(Machine& m) {
    pushWhole_ = true;
    present(m);
}

}  // namespace kv
