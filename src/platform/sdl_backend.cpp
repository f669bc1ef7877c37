#include "platform/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "platform/palette.h"
#include "platform/program.h"
#include "platform/sdl_audio.h"
#include "platform/wall_clock_pace.h"

namespace kv {

namespace {

RealNs realNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr VirtualNs kSyncEveryNs = 1'000'000;
// A wait shorter than this is not worth a sleep.
constexpr RealNs kCloseEnoughNs = 50'000;
constexpr RealNs kMillisecond = 1'000'000;
// Looking at the window system's queue costs a system call; twice a millisecond is enough.
constexpr RealNs kPumpEveryNs = 500'000;
constexpr int kFallbackRefreshHz = 60;

std::string sdlError() {
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? error : "unknown error";
}

[[noreturn]] void noWindow() {
    throw ProgramExit{1, "cannot open a window (" + sdlError() +
                             "); is a display available? --headless runs without one"};
}

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

// SDL falls back on drivers that draw nowhere when there is no display; the game would then
// run in a window no one can see. They are used only when asked for by name.
bool drawsNowhere(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

void startVideo() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && *asked != '\0') {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) noWindow();
        return;
    }
    std::string firstError;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (drawsNowhere(driver)) continue;
        // Without a compositor named there is none to reach, and trying prints noise.
        if (std::strcmp(driver, "wayland") == 0 && SDL_getenv("WAYLAND_DISPLAY") == nullptr)
            continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
        if (firstError.empty()) firstError = sdlError();
    }
    SDL_SetError("%s", firstError.empty() ? "no video driver" : firstError.c_str());
    noWindow();
}

// SDL itself, up for as long as the backend lives.
struct VideoSubsystem {
    VideoSubsystem() { startVideo(); }
    ~VideoSubsystem() { SDL_Quit(); }
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

// A GL that rasterises on the CPU (a virtual machine, a virtual X server) costs far more for
// this picture than SDL's own software renderer drawing straight to the window.
bool glOnCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    constexpr unsigned kGlRenderer = 0x1F01;
    const unsigned char* name = getString(kGlRenderer);
    if (name == nullptr) return false;
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* known : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (text.find(known) != std::string::npos) return true;
    return false;
}

struct HostPress {
    const char* key;  // a name, or nullptr for `character`
    char character;
    RealNs at;
};

class SdlBackend final : public Backend {
  public:
    explicit SdlBackend(const WindowOptions& options);
    ~SdlBackend() override;

    bool headless() const override { return false; }
    void sync(Machine& m) override;
    VirtualNs nextSyncAt(VirtualNs now) const override { return now + kSyncEveryNs; }
    VirtualNs wait(Machine& m, VirtualNs until) override;
    void toneStarted(const Tone& tone) override {
        if (audio_) audio_->toneStarted(tone);
    }
    void finish(Machine& m) override;

  private:
    RealNs realAt(VirtualNs v) const { return pace_.realAt(v); }
    VirtualNs virtualAt(RealNs t) const { return pace_.virtualAt(t); }

    void handle(const SDL_Event& e, RealNs at);
    void keyDown(const SDL_KeyboardEvent& key, RealNs at);
    void textInput(const char* text, RealNs at);
    void pump();
    void pumpIfStale() {
        if (realNow() - lastPump_ >= kPumpEveryNs) pump();
    }
    // Sleeps until `until` or the next host event, whichever comes first.
    void sleepUntil(RealNs until);
    bool deliver(Machine& m);

    bool presentWanted(const Machine& m) const { return m.screenChanged || redraw_; }
    void presentIfDue(Machine& m);
    void present(Machine& m);
    void makeTextures();
    void fitToOutput();
    void readRefreshRate();

    WallClockPace pace_;
    int pictureHeight_;  // 240 with the 4:3 aspect kept, else 200

    VideoSubsystem video_;
    WindowPtr window_;
    RendererPtr renderer_;
    TexturePtr picture_;  // the framebuffer, 320 x 200
    TexturePtr scaled_;   // a whole multiple of it, drawn to the window with linear filtering
    int outputW_ = 0, outputH_ = 0;
    SDL_Rect dest_{};
    bool redraw_ = true;  // the window needs the picture again, changed or not
    std::array<std::uint32_t, kScreenWidth * kScreenHeight> argb_{};

    RealNs framePeriod_ = 1'000'000'000 / kFallbackRefreshHz;
    RealNs nextPresent_ = 0;

    RealNs lastPump_ = 0;
    std::deque<HostPress> presses_;
    char unwantedText_ = 0;  // the digit a keypad arrow key is about to type

    std::unique_ptr<SdlAudio> audio_;
};

SdlBackend::SdlBackend(const WindowOptions& options)
    : pace_(options.speedPercent), pictureHeight_(options.keepAspect ? 240 : kScreenHeight) {
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    int scale = options.scale;
    if (scale <= 0) {
        SDL_Rect usable{};
        scale = SDL_GetDisplayUsableBounds(0, &usable) == 0
                    ? std::min(usable.w / kScreenWidth, usable.h / pictureHeight_)
                    : 1;
    }
    scale = std::max(1, scale);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow("KELVOTRANE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kScreenWidth * scale, pictureHeight_ * scale, flags));
    if (!window_) noWindow();
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_TARGETTEXTURE));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (renderer_ && SDL_getenv("SDL_RENDER_DRIVER") == nullptr && glOnCpu(renderer_.get())) {
        renderer_.reset();
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    if (!renderer_) noWindow();
    makeTextures();
    readRefreshRate();
    SDL_StartTextInput();
    nextPresent_ = realNow();
    if (!options.mute) audio_ = std::make_unique<SdlAudio>(options.speedPercent);
}

SdlBackend::~SdlBackend() {
    audio_.reset();
    scaled_.reset();
    picture_.reset();
    renderer_.reset();
    window_.reset();
}

void SdlBackend::makeTextures() {
    picture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight));
    if (!picture_) noWindow();
    SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
    scaled_.reset();
    outputW_ = outputH_ = 0;
}

void SdlBackend::readRefreshRate() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    const int hz =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
            ? mode.refresh_rate
            : kFallbackRefreshHz;
    framePeriod_ = 1'000'000'000 / hz;
}

// The largest rectangle of the picture's aspect that fits the window, centred, and the whole
// multiple of the framebuffer that is scaled to it.
void SdlBackend::fitToOutput() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    if (w == outputW_ && h == outputH_) return;
    outputW_ = w;
    outputH_ = h;
    int destW = w, destH = h;
    if (static_cast<long long>(w) * pictureHeight_ > static_cast<long long>(h) * kScreenWidth) {
        destW = static_cast<int>(static_cast<long long>(h) * kScreenWidth / pictureHeight_);
    } else {
        destH = static_cast<int>(static_cast<long long>(w) * pictureHeight_ / kScreenWidth);
    }
    dest_ = {(w - destW) / 2, (h - destH) / 2, destW, destH};
    const int sx = std::max(1, destW / kScreenWidth);
    const int sy = std::max(1, destH / kScreenHeight);
    scaled_.reset();
    if (SDL_RenderTargetSupported(renderer_.get())) {
        scaled_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_TARGET, kScreenWidth * sx,
                                        kScreenHeight * sy));
        if (scaled_) SDL_SetTextureScaleMode(scaled_.get(), SDL_ScaleModeLinear);
    }
}

void SdlBackend::present(Machine& m) {
    for (std::size_t i = 0; i < argb_.size(); ++i)
        argb_[i] = 0xFF000000u | kPalette[m.pixels[i] & 15];
    m.screenChanged = false;
    redraw_ = false;
    SDL_Renderer* r = renderer_.get();
    SDL_UpdateTexture(picture_.get(), nullptr, argb_.data(), kScreenWidth * 4);
    fitToOutput();
    SDL_Texture* shown = picture_.get();
    if (scaled_ && SDL_SetRenderTarget(r, scaled_.get()) == 0) {
        SDL_RenderCopy(r, picture_.get(), nullptr, nullptr);
        SDL_SetRenderTarget(r, nullptr);
        shown = scaled_.get();
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, shown, nullptr, &dest_);
    SDL_RenderPresent(r);
}

void SdlBackend::presentIfDue(Machine& m) {
    const RealNs t = realNow();
    if (t < nextPresent_) return;
    if (presentWanted(m)) present(m);
    // The next point of the grid after now; points missed are skipped, not made up.
    nextPresent_ += framePeriod_ * ((t - nextPresent_) / framePeriod_ + 1);
}

void SdlBackend::handle(const SDL_Event& e, RealNs at) {
    switch (e.type) {
        case SDL_QUIT:
            throw TerminateSignal{};
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw TerminateSignal{};
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) readRefreshRate();
            redraw_ = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
            redraw_ = true;
            break;
        case SDL_RENDER_DEVICE_RESET:
            makeTextures();
            redraw_ = true;
            break;
        case SDL_KEYDOWN:
            keyDown(e.key, at);
            break;
        case SDL_TEXTINPUT:
            textInput(e.text.text, at);
            break;
        default:
            break;
    }
}

// Keys without a character of their own come as key-down events; everything printable comes
// as text, so each physical press (and each repeat) is one press.
void SdlBackend::keyDown(const SDL_KeyboardEvent& key, RealNs at) {
    unwantedText_ = 0;
    const SDL_Scancode code = key.keysym.scancode;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_RETURN2 ||
                       code == SDL_SCANCODE_KP_ENTER;
    if (enter && (key.keysym.mod & KMOD_ALT) != 0) {
        if (key.repeat == 0) {
            const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
            SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            redraw_ = true;
        }
        return;
    }
    const char* name = nullptr;
    switch (code) {
        case SDL_SCANCODE_F1:
            name = "F1";
            break;
        case SDL_SCANCODE_LEFT:
            name = "Left";
            break;
        case SDL_SCANCODE_RIGHT:
            name = "Right";
            break;
        case SDL_SCANCODE_DOWN:
            name = "Down";
            break;
        // With NumLock on these also type their digit; the arrow is what they mean here.
        case SDL_SCANCODE_KP_4:
            name = "Left";
            unwantedText_ = '4';
            break;
        case SDL_SCANCODE_KP_6:
            name = "Right";
            unwantedText_ = '6';
            break;
        case SDL_SCANCODE_KP_2:
            name = "Down";
            unwantedText_ = '2';
            break;
        case SDL_SCANCODE_ESCAPE:
            name = "Escape";
            break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER:
            name = "Enter";
            break;
        default:
            return;
    }
    presses_.push_back({name, 0, at});
}

void SdlBackend::textInput(const char* text, RealNs at) {
    if (unwantedText_ != 0 && text[0] == unwantedText_ && text[1] == '\0') {
        unwantedText_ = 0;
        return;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') {
            presses_.push_back({"Space", 0, at});
        } else if (*c > ' ' && *c < 127) {
            presses_.push_back({nullptr, *c, at});
        }
    }
}

void SdlBackend::pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) handle(e, realNow());
    lastPump_ = realNow();
}

void SdlBackend::sleepUntil(RealNs until) {
    const RealNs left = until - realNow();
    if (left <= 0) return;
    if (left >= kMillisecond) {
        SDL_Event e;
        const int gotOne = SDL_WaitEventTimeout(&e, static_cast<int>(left / kMillisecond));
        lastPump_ = realNow();
        if (gotOne != 0) handle(e, lastPump_);
    } else {
        // SDL waits in whole milliseconds; the last fraction is slept without watching for
        // events, which costs a press at most that fraction of a millisecond.
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
}

bool SdlBackend::deliver(Machine& m) {
    // A demo being replayed is the only source of presses; the player's keys would make the
    // replay differ from the run it records. Closing the window still ends it.
    if (m.script != nullptr) presses_.clear();
    if (presses_.empty()) return false;
    while (!presses_.empty()) {
        const HostPress press = presses_.front();
        presses_.pop_front();
        m.deliverPress(press.key != nullptr ? std::string(press.key)
                                            : std::string(1, press.character));
    }
    return true;
}

void SdlBackend::sync(Machine& m) {
    RealNs t = realNow();
    if (!pace_.anchored()) pace_.anchor(m.now, t);
    pumpIfStale();
    deliver(m);
    presentIfDue(m);
    t = realNow();
    pace_.keepUp(m.now, t);
    for (;;) {
        const RealNs deadline = realAt(m.now);
        if (deadline - t < kCloseEnoughNs) return;
        sleepUntil(presentWanted(m) ? std::min(deadline, nextPresent_) : deadline);
        pumpIfStale();
        // A press is served at once; the next sync waits for what is left.
        if (deliver(m)) return;
        presentIfDue(m);
        t = realNow();
    }
}

VirtualNs SdlBackend::wait(Machine& m, VirtualNs until) {
    if (!pace_.anchored()) pace_.anchor(m.now, realNow());
    const RealNs deadline = realAt(until);
    for (;;) {
        pumpIfStale();
        if (m.script != nullptr) presses_.clear();
        if (!presses_.empty()) {
            // Served at the moment it arrived, handed over by the sync there.
            const VirtualNs at = std::clamp(virtualAt(presses_.front().at), m.now, until);
            m.scheduleCheck(at);
            return at;
        }
        presentIfDue(m);
        const RealNs t = realNow();
        if (deadline - t < kCloseEnoughNs) return until;
        sleepUntil(presentWanted(m) ? std::min(deadline, nextPresent_) : deadline);
    }
}

void SdlBackend::finish(Machine& m) {
    present(m);
    if (audio_) audio_->drain();
}

}  // namespace

std::unique_ptr<Backend> makeSdlBackend(const WindowOptions& options) {
    return std::make_unique<SdlBackend>(options);
}

}  // namespace kv
