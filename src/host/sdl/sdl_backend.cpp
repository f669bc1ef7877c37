#include "host/sdl/sdl_backend.h"

#include <SDL.h>

#include "host/sdl/quiet_stderr.h"
#include "machine/palette.h"
#ifdef KV_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "host/paced_backend.h"
#include "host/picture_scaler.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_key_names.h"
#include "host/sdl/sdl_pads.h"
#include "host/window_stats.h"
#include "machine/program.h"

namespace kv {

namespace {

RealNs steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A wait shorter than this is not worth a sleep.
constexpr RealNs kCloseEnoughNs = 50'000;
constexpr RealNs kMillisecond = 1'000'000;
// Looking at the window system's queue costs a system call; twice a millisecond is enough.
constexpr RealNs kPumpEveryNs = 500'000;
constexpr int kFallbackRefreshHz = 60;
// A present is begun ahead of its grid point by about what presents have been taking, so that
// it is on screen at that point; by no more than this.
constexpr RealNs kMaxLeadNs = 2'000'000;
// The lead until presents have been timed.
constexpr RealNs kFirstLeadNs = 1'000'000;
// A present that writes more than this share of the picture (a new screen: the game begun, a
// ship lost) takes several times the usual, and is begun this far ahead; the game has drawn
// that moment by then.
constexpr std::int64_t kNewScreenShare = 4;
constexpr RealNs kNewScreenLeadNs = 4'000'000;
// How late a wake-up is taken to be at most, where the lead is worked out.
constexpr RealNs kMaxWakeLateNs = 500'000;
constexpr std::size_t kLeadSamples = 32;
// SDL reads the gamepads when asked, and no wait on the window system wakes for them: while
// one is plugged in, a sleep looks at them this often (a wake-up costs tens of microseconds
// of CPU on a virtual machine): a quarter of a refresh while the picture changes, a press then
// waiting 2 ms on average, and less often while it is still, when a refresh or two of waiting
// goes unseen.
constexpr RealNs kPadLookNs = 4'000'000;
constexpr RealNs kStillPadLookNs = 12'000'000;
constexpr RealNs kStillAfterNs = 250'000'000;
// A gamepad plugged in is noticed within this, when none was.
constexpr RealNs kPlugLookNs = 250'000'000;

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
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;

// SDL falls back on drivers that draw nowhere when there is no display; the game would then
// run in a window no one can see. They are used only when asked for by name.
bool drawsNowhere(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

// Starts SDL's video with one driver; what its libraries print on the way is not for the user.
bool initVideo() {
    QuietStderr quiet;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void startVideo() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && *asked != '\0') {
        if (!initVideo()) noWindow();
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
        if (initVideo()) return;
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

RealNs cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<RealNs>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class SdlBackend final : public PacedBackend {
  public:
    explicit SdlBackend(const WindowOptions& options);
    ~SdlBackend() override;

    void toneStarted(const Tone& tone) override {
        if (audio_) audio_->toneStarted(tone);
    }
    void finish(Machine& m) override;

  private:
    RealNs realNow() const override { return steadyNow(); }
    void lookAtHost() override {
        pumpIfStale();
        if (pads_.nextRepeatAt() <= realNow()) takePadPresses();
    }
    void sleepUntil(RealNs until) override;
    bool presentWanted(const Machine& m) const override { return m.screenChanged() || pushWhole_; }
    void presentIfDue(Machine& m) override;
    RealNs presentStart(const Machine& m) override;
    RealNs nextGridPoint() const override { return nextPresent_; }

    void handle(const SDL_Event& e, RealNs at);
    void keyDown(const SDL_KeyboardEvent& key, RealNs at);
    void textInput(const char* text, RealNs at);
    void toggleFullscreen();
    void setIcon(const WindowOptions& options);
    void pump();
    void pumpIfStale() {
        if (realNow() - lastPump_ >= kPumpEveryNs) pump();
    }
    void takePadPresses();
    void lookAtPads();
    // Shows what changed; the end of the present, or 0 when nothing needed showing.
    RealNs present(Machine& m);
    void readRefreshRate();
    void readWindowSize();

    int pictureHeight_;  // 240 with the 4:3 aspect kept, else 200

    VideoSubsystem video_;
    WindowPtr window_;
    PictureScaler scaler_;
    std::vector<std::uint32_t> staging_;  // the window's pixels when its surface is no ARGB
    bool pushWhole_ = true;               // the window needs all of its pixels again

    RealNs framePeriod_ = 1'000'000'000 / kFallbackRefreshHz;
    RealNs nextPresent_ = 0;  // the next point of the refresh grid
    // How long after their planned start the recent presents ended, and the lead they give.
    std::array<RealNs, kLeadSamples> took_{};
    std::size_t tookCount_ = 0;
    RealNs lead_ = kFirstLeadNs;
    std::uint64_t sizedAt_ = ~std::uint64_t{0};  // Machine::drawings when sized
    bool newScreen_ = false;                     // the next present writes much of the picture
    void notePresentTime(RealNs took);

    RealNs lastPump_ = 0;    // when the host was last looked at
    RealNs lastPumped_ = 0;  // when SDL's events or the gamepads were last looked at
    RealNs lastPresentAt_ = 0;
    bool xQueueEmpty_ = false;   // nothing came from the window system since the last wait
    bool dropNextText_ = false;  // what a key that gives a control types is no press

    KeyBindings keys_;
    SdlPads pads_;

    bool printStats_;
    WindowStats stats_;
    RealNs wantedSince_ = 0;                // when a changed picture was first seen; 0: none waits
    int realW_ = 0, realH_ = 0;             // the size the window really has
    const SDL_Surface* surface_ = nullptr;  // the window surface the scaler last drew in
#ifdef KV_HAVE_X11
    Display* xDisplay_ = nullptr;  // the window system's connection, when it is X11
#endif

    std::unique_ptr<SdlAudio> audio_;
};

SdlBackend::SdlBackend(const WindowOptions& options)
    : PacedBackend(options.speedPercent, kCloseEnoughNs),
      pictureHeight_(options.keepAspect ? 240 : kScreenHeight),
      keys_(options.keys),
      pads_(options.pad, options.repeat),
      printStats_(options.stats),
      stats_(steadyNow(), cpuNow()) {
    // A window larger than the desktop would open cut off, or not at all.
    int scale = options.scale;
    SDL_Rect usable{};
    const int fits = SDL_GetDisplayUsableBounds(0, &usable) == 0
                         ? std::max(1, std::min(usable.w / kScreenWidth, usable.h / pictureHeight_))
                         : 0;
    if (scale <= 0) scale = std::max(1, fits);
    if (fits > 0 && scale > fits) {
        std::fprintf(stderr,
                     "kelvotrane: a scale of %d does not fit the desktop (%d x %d); the window "
                     "opens at %d, the largest that fits\n",
                     scale, usable.w, usable.h, fits);
        scale = fits;
    }
    // The picture is scaled here and only what changed is handed over; on X11 that goes
    // straight to the server in shared memory, where a GL texture would be uploaded whole
    // (and, on a host without a GPU, drawn by the CPU).
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Another window taking the focus changes nothing of the game: it goes on as it was, and
    // a fullscreen window stays where it is.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow("KELVOTRANE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kScreenWidth * scale, pictureHeight_ * scale, flags));
    if (!window_) noWindow();
    if (SDL_GetWindowSurface(window_.get()) == nullptr) noWindow();
    setIcon(options);
    // The pointer would stand over the picture; nothing in the game uses it.
    SDL_ShowCursor(SDL_DISABLE);
    readRefreshRate();
    readWindowSize();
    SDL_StartTextInput();
    // The window opens black, before the refresh grid starts: the first present of all is
    // the dearest (the whole window, memory touched for the first time).
    Machine blank;
    present(blank);
    nextPresent_ = steadyNow();
    if (!options.mute)
        audio_ = std::make_unique<SdlAudio>(options.speedPercent, options.volumePercent / 100.0);
}

// The ship, four times its size so that it stays sharp, colour 0 clear.
void SdlBackend::setIcon(const WindowOptions& options) {
    constexpr int kZoom = 4;
    const int w = options.iconWidth, h = options.iconHeight;
    if (w <= 0 || h <= 0 || options.icon.size() != static_cast<std::size_t>(w) * h) return;
    std::vector<Uint32> rgba(static_cast<std::size_t>(w) * h * kZoom * kZoom);
    for (int y = 0; y < h * kZoom; ++y)
        for (int x = 0; x < w * kZoom; ++x) {
            const std::uint8_t c =
                options.icon[static_cast<std::size_t>(y / kZoom) * w + x / kZoom];
            rgba[static_cast<std::size_t>(y) * w * kZoom + x] =
                c == 0 ? 0 : (kPalette[c] << 8) | 0xFFu;
        }
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w * kZoom, h * kZoom, 32,
                                                           w * kZoom * 4, SDL_PIXELFORMAT_RGBA8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_.get(), icon);
    SDL_FreeSurface(icon);
}

SdlBackend::~SdlBackend() {
    audio_.reset();
    window_.reset();
}

// SDL takes a request for fullscreen as granted at once; without a window manager to grant
// it the window keeps its size and place, and SDL's idea of its size is wrong. The window
// system knows better.
void SdlBackend::readWindowSize() {
    xQueueEmpty_ = false;
    SDL_GetWindowSize(window_.get(), &realW_, &realH_);
#ifdef KV_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        xDisplay_ = info.info.x11.display;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0) {
            realW_ = attributes.width;
            realH_ = attributes.height;
        }
    }
#endif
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

RealNs SdlBackend::present(Machine& m) {
    xQueueEmpty_ = false;  // a present's round trips may read events off the connection
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (surface == nullptr) return 0;
    // Where the window is smaller than SDL takes it to be, the rest of its surface is never
    // seen; the picture is centred in what is.
    const int w = std::min(surface->w, realW_), h = std::min(surface->h, realH_);
    // A new surface (SDL makes one when it takes the window to have a new size) holds
    // nothing yet.
    if (surface != surface_ || w != scaler_.windowWidth() || h != scaler_.windowHeight()) {
        surface_ = surface;
        scaler_.layout(w, h, pictureHeight_);
        pushWhole_ = true;
    }
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return 0;
    std::uint32_t* out = nullptr;
    int pitch = 0;
    if (direct) {
        out = static_cast<std::uint32_t*>(surface->pixels);
        pitch = surface->pitch;
    } else {
        staging_.resize(static_cast<std::size_t>(surface->w) * surface->h);
        out = staging_.data();
        pitch = surface->w * 4;
    }
    const std::vector<PixelRect> written =
        scaler_.update(m.pixels, m.dirtyTop, m.dirtyBottom, out, pitch);
    m.presented();
    std::vector<SDL_Rect> rects;
    for (const PixelRect& r : written) {
        rects.push_back({r.x, r.y, r.w, r.h});
        if (!direct) {
            SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888,
                              out + static_cast<std::size_t>(r.y) * surface->w + r.x, pitch, format,
                              static_cast<std::uint8_t*>(surface->pixels) +
                                  static_cast<std::size_t>(r.y) * surface->pitch +
                                  static_cast<std::size_t>(r.x) * surface->format->BytesPerPixel,
                              surface->pitch);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (pushWhole_) {
        pushWhole_ = false;
        SDL_UpdateWindowSurface(window_.get());
    } else if (!rects.empty()) {
        SDL_UpdateWindowSurfaceRects(window_.get(), rects.data(), static_cast<int>(rects.size()));
    } else {
        return 0;
    }
    return realNow();
}

RealNs SdlBackend::presentStart(const Machine& m) {
    if (m.drawings != sizedAt_) {
        sizedAt_ = m.drawings;
        const PixelRect& picture = scaler_.placement();
        newScreen_ = scaler_.changedArea(m.pixels, m.dirtyTop, m.dirtyBottom) * kNewScreenShare >
                     static_cast<std::int64_t>(picture.w) * picture.h;
    }
    return nextPresent_ - (newScreen_ ? std::max(lead_, kNewScreenLeadNs) : lead_);
}

// The lead is the second longest of the recent presents, counted from their planned start:
// a present that takes unusually long once does not move every later one.
void SdlBackend::notePresentTime(RealNs took) {
    took_[tookCount_++ % kLeadSamples] = took;
    const std::size_t n = std::min(tookCount_, kLeadSamples);
    RealNs longest = 0, second = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (took_[i] > longest) {
            second = longest;
            longest = took_[i];
        } else if (took_[i] > second) {
            second = took_[i];
        }
    }
    lead_ = std::min(n > 1 ? second : longest, kMaxLeadNs);
}

void SdlBackend::presentIfDue(Machine& m) {
    const RealNs t = realNow();
    const bool wanted = presentWanted(m);
    if (wanted && wantedSince_ == 0) wantedSince_ = t;
    const RealNs start = presentStart(m);
    if (t < start) return;
    // The last grid point whose present is due; points missed are skipped, not made up.
    const RealNs periods = (t - start) / framePeriod_;
    const RealNs gridPoint = nextPresent_ + framePeriod_ * periods;
    const RealNs plannedStart = start + framePeriod_ * periods;
    nextPresent_ = gridPoint + framePeriod_;
    // A picture that changed after this grid point (the game was asleep or still until then)
    // waits for the next one: presents keep to the grid.
    if (wanted && wantedSince_ > gridPoint) return;
    const RealNs done = wanted ? present(m) : 0;
    if (wanted) wantedSince_ = 0;
    if (done != 0) {
        stats_.presented(gridPoint, done);
        lastPresentAt_ = done;
        // A new screen's present says nothing of the usual ones.
        if (!newScreen_) notePresentTime(done - t + std::min(t - plannedStart, kMaxWakeLateNs));
    }
    // What the flag said is on screen now; the next present is sized afresh.
    if (wanted) {
        newScreen_ = false;
        sizedAt_ = m.drawings;
    }
    // A press is shown by the first present after it was taken: the picture then holds all
    // it drew, handed over now or on screen already when none of it differs. One after which
    // nothing was drawn by then changed nothing.
    const RealNs shown = done != 0 ? done : realNow();
    for (const TakenPress& p : m.hostPressesTaken)
        if (m.drawings > p.drawingsWhenTaken) stats_.keyToPicture(shown - p.arrived);
    m.hostPressesTaken.clear();
}

void SdlBackend::handle(const SDL_Event& e, RealNs at) {
    switch (e.type) {
        case SDL_QUIT:
            throw TerminateSignal{};
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw TerminateSignal{};
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) readRefreshRate();
            readWindowSize();
            pushWhole_ = true;
            break;
        case SDL_KEYDOWN:
            keyDown(e.key, at);
            break;
        case SDL_TEXTINPUT:
            textInput(e.text.text, at);
            break;
        default:
            pads_.handle(e, at);
            break;
    }
}

void SdlBackend::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    readWindowSize();
    pushWhole_ = true;
}

namespace {

// The keys that send no text of their own (the keypad's only with NumLock off, when they do
// not type their digit), as the press a PC reads for them; any other key is left to the text
// it types, and modifier keys alone are no press.
std::optional<Press> keyWithoutText(const SDL_Keysym& keysym) {
    const bool numLock = (keysym.mod & KMOD_NUM) != 0;
    const auto pad = [&](char scanCode) -> std::optional<Press> {
        if (numLock) return std::nullopt;
        return Press::extended(scanCode);
    };
    switch (keysym.scancode) {
        case SDL_SCANCODE_TAB:
            return Press::typed('\t');
        case SDL_SCANCODE_BACKSPACE:
            return Press::typed('\b');
        case SDL_SCANCODE_UP:
            return Press::extended(0x48);
        case SDL_SCANCODE_HOME:
            return Press::extended(0x47);
        case SDL_SCANCODE_PAGEUP:
            return Press::extended(0x49);
        case SDL_SCANCODE_END:
            return Press::extended(0x4F);
        case SDL_SCANCODE_PAGEDOWN:
            return Press::extended(0x51);
        case SDL_SCANCODE_INSERT:
            return Press::extended(0x52);
        case SDL_SCANCODE_DELETE:
            return Press::extended(0x53);
        case SDL_SCANCODE_KP_8:
            return pad(0x48);
        case SDL_SCANCODE_KP_7:
            return pad(0x47);
        case SDL_SCANCODE_KP_9:
            return pad(0x49);
        case SDL_SCANCODE_KP_5:
            return pad(0x4C);
        case SDL_SCANCODE_KP_1:
            return pad(0x4F);
        case SDL_SCANCODE_KP_3:
            return pad(0x51);
        case SDL_SCANCODE_KP_0:
            return pad(0x52);
        case SDL_SCANCODE_KP_PERIOD:
            return pad(0x53);
        case SDL_SCANCODE_F11:
            return Press::extended(static_cast<char>(0x85));
        case SDL_SCANCODE_F12:
            return Press::extended(static_cast<char>(0x86));
        default:
            break;
    }
    if (keysym.scancode >= SDL_SCANCODE_F2 && keysym.scancode <= SDL_SCANCODE_F10)
        return Press::extended(static_cast<char>(0x3C + (keysym.scancode - SDL_SCANCODE_F2)));
    return std::nullopt;
}

}  // namespace

// Keys without a character of their own come as key-down events; everything printable comes
// as text, so each physical press (and each repeat) is one press. A key bound to a control
// gives the control's press instead of what it types.
void SdlBackend::keyDown(const SDL_KeyboardEvent& key, RealNs at) {
    dropNextText_ = false;
    const SDL_Scancode code = key.keysym.scancode;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_RETURN2 ||
                       code == SDL_SCANCODE_KP_ENTER;
    if (enter && (key.keysym.mod & KMOD_ALT) != 0) {
        if (key.repeat == 0) toggleFullscreen();
        return;
    }
    if (const std::optional<Control> control = keys_.controlOf(keyNameOf(key.keysym))) {
        dropNextText_ = true;
        pressArrived(pressOf(*control), at);
        return;
    }
    // The keys of the controls, when the settings gave their controls to other keys, read as
    // the keys they are and no more; the keypad's type their digit with NumLock on.
    const bool numLock = (key.keysym.mod & KMOD_NUM) != 0;
    const auto plain = [&](char scanCode, bool keypad) {
        if (!(keypad && numLock)) pressArrived(Press::extended(scanCode), at);
    };
    switch (code) {
        case SDL_SCANCODE_F1:
            return plain(0x3B, false);
        case SDL_SCANCODE_LEFT:
            return plain(0x4B, false);
        case SDL_SCANCODE_RIGHT:
            return plain(0x4D, false);
        case SDL_SCANCODE_DOWN:
            return plain(0x50, false);
        case SDL_SCANCODE_KP_4:
            return plain(0x4B, true);
        case SDL_SCANCODE_KP_6:
            return plain(0x4D, true);
        case SDL_SCANCODE_KP_2:
            return plain(0x50, true);
        // Escape and Enter type their codes whatever else gives those presses.
        case SDL_SCANCODE_ESCAPE:
            return pressArrived(Press::of(Press::Key::Escape), at);
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER:
            return pressArrived(Press::of(Press::Key::Enter), at);
        default:
            break;
    }
    if (const std::optional<Press> other = keyWithoutText(key.keysym)) pressArrived(*other, at);
}

void SdlBackend::textInput(const char* text, RealNs at) {
    if (dropNextText_) {
        dropNextText_ = false;
        return;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') {
            pressArrived(Press::of(Press::Key::Space), at);
        } else if (*c > ' ' && *c < 127) {
            pressArrived(Press::typed(*c), at);
        }
    }
}

void SdlBackend::pump() {
    xQueueEmpty_ = false;
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) handle(e, realNow());
    lastPump_ = lastPumped_ = realNow();
    takePadPresses();
}

// The gamepads, and the events already queued, without asking the window system, whose
// connection the wait watches: a look costs a fraction of a pump.
void SdlBackend::lookAtPads() {
    SDL_JoystickUpdate();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handle(e, realNow());
    lastPump_ = lastPumped_ = realNow();
    takePadPresses();
}

void SdlBackend::takePadPresses() {
    for (const TimedPress& p : pads_.take(realNow())) pressArrived(p.press, p.at);
}

void SdlBackend::sleepUntil(RealNs until) {
    until = std::min(until, pads_.nextRepeatAt());
    if (pads_.anyOpen()) {
        const bool still = realNow() - lastPresentAt_ > kStillAfterNs;
        until = std::min(until, realNow() + (still ? kStillPadLookNs : kPadLookNs));
    }
#ifdef KV_HAVE_X11
    // The wait on the connection would not wake for a gamepad plugged in, either.
    if (xDisplay_ != nullptr && !pads_.anyOpen())
        until = std::min(until, std::max(lastPumped_ + kPlugLookNs, realNow() + kPumpEveryNs));
#endif
    const RealNs left = until - realNow();
    if (left <= 0) return;
#ifdef KV_HAVE_X11
    // On X11 the wait is on the connection itself, to the nanosecond: one wake-up a wait,
    // where SDL's wait in whole milliseconds needs a second sleep for the rest.
    if (xDisplay_ != nullptr) {
        // Events already read off the connection (by a present's round trip) would not wake
        // the wait. After a wait that nothing woke, none can have been.
        if (!xQueueEmpty_ && XPending(xDisplay_) > 0) {
            pump();
            return;
        }
        pollfd connection{ConnectionNumber(xDisplay_), POLLIN, 0};
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                               static_cast<long>(left % 1'000'000'000)};
        // A signal (SDL's own for a request to quit) ends the wait early too.
        if (ppoll(&connection, 1, &timeout, nullptr) != 0) {
            pump();
            return;
        }
        if (pads_.anyOpen() || realNow() - lastPumped_ >= kPlugLookNs) {
            // No wait on the window system wakes for the gamepads, or for one plugged in.
            lookAtPads();
        } else {
            lastPump_ = realNow();
        }
        xQueueEmpty_ = true;
        return;
    }
#endif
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

void SdlBackend::finish(Machine& m) {
    pushWhole_ = true;
    present(m);
    if (audio_) audio_->drain();
    if (printStats_) std::fprintf(stderr, "%s\n", stats_.line(realNow(), cpuNow()).c_str());
}

}  // namespace

std::unique_ptr<Backend> makeSdlBackend(const WindowOptions& options) {
    return std::make_unique<SdlBackend>(options);
}

}  // namespace kv
