#include "platform/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>

#include "platform/program.h"
#include "platform/web/web_keys.h"

namespace kv {

namespace {

// The page's side: web/page.js puts these on Module.kvPage.
// clang-format off
EM_JS(int, kv_canvas_size, (), {
    const size = Module.kvPage.canvasSize();
    return (size[0] << 16) | size[1];
});
EM_JS(void, kv_put, (const void* pixels, int width, int height, int x, int y, int w, int h), {
    Module.kvPage.put(pixels, width, height, x, y, w, h);
});
EM_JS(void, kv_presented, (), {
    Module.kvPage.presented();
});
EM_JS(void, kv_placed, (int x, int y, int w, int h), {
    Module.kvPage.placed(x, y, w, h);
});
EM_JS(void, kv_toggle_fullscreen, (), {
    Module.kvPage.toggleFullscreen();
});

// The sleep ends at its time, or earlier when kv_wake is called (a key, a request of the
// page). setTimeout gives the browser its event loop back, so the tab stays responsive.
EM_ASYNC_JS(void, kv_sleep, (double ms), {
    await new Promise(function(resolve) {
        const timer = setTimeout(function() {
            Module.kvWake = null;
            resolve();
        }, ms);
        Module.kvWake = function() {
            clearTimeout(timer);
            Module.kvWake = null;
            resolve();
        };
    });
});
EM_JS(void, kv_wake, (), {
    if (Module.kvWake) Module.kvWake();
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
        Module.kvAudio = {context: context, node: node, buffers: 0, peak: 0};
        if (context.state != "running") context.resume();
        return context.sampleRate;
    } catch (e) {
        return 0;
    }
});
// A context that plays only silence still costs the browser a few % of a core: it sleeps
// while the game is quiet.
EM_JS(void, kv_audio_suspend, (), {
    if (Module.kvAudio) Module.kvAudio.context.suspend();
});
EM_JS(void, kv_audio_resume, (), {
    if (Module.kvAudio) Module.kvAudio.context.resume();
});
// clang-format on

constexpr double kRefreshHz = 60;
// A wait shorter than this is not worth a timer, which the browser rounds up anyway.
constexpr RealNs kCloseEnoughNs = 1'000'000;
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
    const WebKey key = webKeyOf(e->code, e->key, e->ctrlKey, e->altKey, e->metaKey);
    if (theBackend == nullptr) return EM_FALSE;
    switch (key.action) {
        case WebKey::Action::Ignore:
            return EM_FALSE;
        case WebKey::Action::ToggleFullscreen:
            if (!e->repeat) kv_toggle_fullscreen();
            return EM_TRUE;
        case WebKey::Action::Press:
            theBackend->startAudio();
            theBackend->keyDown(key.press, pageNow());
            return EM_TRUE;
    }
    return EM_FALSE;
}

}  // namespace

WebBackend* webBackend() {
    return theBackend;
}

WebBackend::WebBackend(double speedPercent)
    : PacedBackend(speedPercent, kCloseEnoughNs), framePeriod_(std::llround(1e9 / kRefreshHz)) {
    theBackend = this;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKeyDown);
}

WebBackend::~WebBackend() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
    theBackend = nullptr;
}

void WebBackend::sleepMs(double ms) {
    kv_sleep(std::max(0.0, ms));
    lastYield = pageNow();
}

void WebBackend::wake() {
    kv_wake();
}

void WebBackend::runBegins() {
    startAfresh();
    inRun_ = true;
    abandon_ = false;
    pushWhole_ = true;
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

void WebBackend::checkAbandoned() {
    if (!abandon_) return;
    abandon_ = false;
    throw TerminateSignal{};
}

void WebBackend::lookAtHost() {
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
    const int size = kv_canvas_size();
    const int w = std::max(1, size >> 16), h = std::max(1, size & 0xFFFF);
    if (w != scaler_.windowWidth() || h != scaler_.windowHeight()) {
        scaler_.layout(w, h, 240);
        canvas_.assign(static_cast<std::size_t>(w) * h, 0);
        const PixelRect& p = scaler_.placement();
        kv_placed(p.x, p.y, p.w, p.h);
        pushWhole_ = true;
    }
    const std::vector<PixelRect> written =
        scaler_.update(m.pixels, m.dirtyTop, m.dirtyBottom, canvas_.data(), w * 4);
    m.presented();
    // The scaler writes 0xAARRGGBB; a canvas takes its bytes in the order R, G, B, A.
    for (const PixelRect& r : written) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::uint32_t* row = canvas_.data() + static_cast<std::size_t>(y) * w;
            for (int x = r.x; x < r.x + r.w; ++x) {
                const std::uint32_t p = row[x];
                row[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            }
        }
    }
    if (pushWhole_) {
        pushWhole_ = false;
        kv_put(canvas_.data(), w, h, 0, 0, w, h);
        kv_presented();
        return;
    }
    for (const PixelRect& r : written) kv_put(canvas_.data(), w, h, r.x, r.y, r.w, r.h);
    if (!written.empty()) kv_presented();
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
    if (left > 0) sleepMs(static_cast<double>(left) / 1e6);
}

void WebBackend::finish(Machine& m) {
    pushWhole_ = true;
    present(m);
}

void WebBackend::repaint() {
    pushWhole_ = true;
    kv_wake();
}

}  // namespace kv
