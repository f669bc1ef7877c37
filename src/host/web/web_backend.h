#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/paced_backend.h"
#include "host/tone_synth.h"
#include "host/web/canvas_image.h"
#include "host/web/web_keys.h"
#include "input/pad_presses.h"

namespace kv {

// The game in a page: the picture on the page's canvas, the page's keys, tones through its
// audio output, the virtual clock paced against the page's clock. While virtual time is
// ahead the game yields to the browser, so the tab stays responsive and idle; a present is
// made at the browser's animation frame, and only when the picture changed. While the page
// is hidden the game waits, silent, and its clock goes on from where it was when it is shown.
class WebBackend final : public PacedBackend {
  public:
    explicit WebBackend(double speedPercent);
    ~WebBackend() override;
    WebBackend(const WebBackend&) = delete;
    WebBackend& operator=(const WebBackend&) = delete;

    void toneStarted(const Tone& tone) override;
    void finish(Machine& m) override;

    // A run begins (the pace starts afresh) or ends; between runs the keys go to `betweenRuns`.
    void runBegins();
    void runEnds() { inRun_ = false; }
    // The run under way ends at its next look at the page, as if its window were closed.
    void abandonRun() { abandon_ = true; }
    // A key of the page (or a press from one of its controls), as webKeyOf reads it. Says
    // whether the page should leave the key's own effect undone.
    bool keyEvent(const WebKey& key, bool repeat);
    // A press that arrived at `at`: to the run, or to `betweenRuns`.
    void keyDown(Press press, RealNs at);
    // The page's gamepads and touch buttons, as the window reads its gamepads.
    PadPresses& pads() { return pads_; }
    // Hands over what the pads pressed: to the run, or to `betweenRuns`.
    void padsChanged();
    // The page's audio asks for the next `count` samples.
    const float* renderAudio(int count);
    // The first key or touch of the page: browsers let a page sound only from then on (a
    // context made before then is let play by a later one).
    void startAudio();
    void setMuted(bool muted) { muted_ = muted; }
    // Watching a run: its speed (the next run starts at the page's own again), and a pause,
    // during which the game waits as in a hidden page and its clock goes on from where it was.
    void setSpeed(double speedPercent);
    void setPaused(bool paused);

    // Sleeps for up to `ms`, or until a key or a request from the page wakes it; while the
    // page is hidden, until it is shown.
    static void sleepMs(double ms);
    static void wake();
    // Holds the game where it is until `done()` says so or `ms` of the page's time have gone
    // by, looking again at each wake-up (a key, wake()); the time held is taken out of the
    // game's pace, which goes on from where it stood. A request to end the run ends the wait.
    // Says whether `done()` came.
    bool holdUntil(double ms, bool (*done)());

    // A press that arrived between runs, for the page's own use (Enter starts again).
    bool (*betweenRuns)(Press) = nullptr;

  private:
    RealNs realNow() const override;
    void lookAtHost() override;
    void sleepUntil(RealNs until) override;
    bool presentWanted(const Machine& m) const override { return m.screenChanged() || pushWhole_; }
    void presentIfDue(Machine& m) override;
    RealNs presentStart(const Machine&) override { return nextPresent_; }
    RealNs nextGridPoint() const override { return nextPresent_; }
    void checkAbandoned();
    void waitWhilePaused();
    void present(Machine& m);
    // After a sleep: an animation frame that came at `frameAt` (< 0: none) is the moment of
    // a present; time the page spent hidden is taken out of the pace.
    void afterSleep(double frameAtMs);

    bool inRun_ = false;
    bool abandon_ = false;
    bool paused_ = false;
    PadPresses pads_{PadBindings::defaults(), RepeatTiming{}};

    CanvasImage image_;
    bool pushWhole_ = true;
    RealNs framePeriod_;
    RealNs nextPresent_ = 0;
    RealNs lastFrame_ = 0;

    bool muted_ = false;
    double sampleRate_ = 0;
    std::int64_t bufferFrames_ = 0;
    std::unique_ptr<TonePlacer> placer_;
    std::unique_ptr<ToneSynth> synth_;
    std::vector<float> samples_;
    std::int64_t quietSamples_ = 0;
    bool asleep_ = false;  // the page's audio is suspended
};

// The one backend of the page, which its key and audio callbacks reach; null while none is up.
WebBackend* webBackend();

}  // namespace kv
