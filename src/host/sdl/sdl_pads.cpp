/*
 * Opens and closes gamepads as SDL reports them, and turns their events into calls on presses_,
 * which holds the resulting presses until take collects them. A pad is opened as a game controller
 * if SDL has a mapping for it, otherwise as a bare joystick, and a null controller in its Device
 * marks the second kind. Joystick events count only for that kind, because a mapped pad already
 * reports through controller events. Events go through handle before take, so that their presses
 * are in the batch.
 */
#include "host/sdl/sdl_pads.h"

#include <cstdio>

#include "host/sdl/quiet_stderr.h"

namespace kv {

// rawBindings_ is declared before presses_, so its text is made before the bindings are moved
// away.
SdlPads::SdlPads(PadBindings bindings, RepeatTiming timing)
    : rawBindings_(rawPadBindingsText(bindings)), presses_(std::move(bindings), timing) {
    // A player on the sofa plays with the pad whichever window has the keyboard; a press is
    // not lost to a notification that took the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Lives to the end of the constructor and so spans the subsystem's start.
    QuietStderr quiet;
    // The pads present now come as added events, like those plugged in later.
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlPads::~SdlPads() {
    // Devices are closed while the subsystem still runs. A controller owns its joystick, so only
    // one of the two is closed.
    for (Device& d : devices_) {
        if (d.controller != nullptr) {
            SDL_GameControllerClose(d.controller);
        } else {
            SDL_JoystickClose(d.joystick);
        }
    }
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// The pointer holds only until devices_ next grows or shrinks.
SdlPads::Device* SdlPads::find(SDL_JoystickID id) {
    for (Device& d : devices_)
        if (d.id == id) return &d;
    return nullptr;
}

void SdlPads::added(int deviceIndex) {
    // An added event carries a device index, while the other events carry an instance id, hence
    // the conversion. A pad already open is not opened twice.
    if (find(SDL_JoystickGetDeviceInstanceID(deviceIndex)) != nullptr) return;
    Device d{};
    if (SDL_IsGameController(deviceIndex)) {
        d.controller = SDL_GameControllerOpen(deviceIndex);
        if (d.controller == nullptr) return;
        d.joystick = SDL_GameControllerGetJoystick(d.controller);
    } else {
        d.joystick = SDL_JoystickOpen(deviceIndex);
        if (d.joystick == nullptr) return;
        // 32 hex digits and the closing zero.
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(d.joystick), guid, sizeof guid);
        // Pads of one model can share a GUID, so a second one, or the same one plugged in again,
        // prints nothing.
        if (toldUnmapped_.insert(guid).second) {
            const char* name = SDL_JoystickName(d.joystick);
            std::fprintf(stderr,
                         "kelvotrane: the gamepad '%s' has no mapping SDL knows; it is read by "
                         "its raw buttons: %s\n",
                         name != nullptr ? name : "without a name", rawBindings_.c_str());
        }
    }
    d.id = SDL_JoystickInstanceID(d.joystick);
    devices_.push_back(d);
}

void SdlPads::removed(SDL_JoystickID id) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->id != id) continue;
        if (it->controller != nullptr) {
            SDL_GameControllerClose(it->controller);
        } else {
            SDL_JoystickClose(it->joystick);
        }
        // The erase invalidates the iterator, so the loop must not go on after it.
        devices_.erase(it);
        presses_.removed(id);
        return;
    }
}

void SdlPads::hat(Device& d, Uint8 value, RealNs at) {
    constexpr struct {
        Uint8 bit;
        PadButton button;
    } kDirections[] = {{SDL_HAT_UP, PadButton::DpadUp},
                       {SDL_HAT_DOWN, PadButton::DpadDown},
                       {SDL_HAT_LEFT, PadButton::DpadLeft},
                       {SDL_HAT_RIGHT, PadButton::DpadRight}};
    // Only directions whose bit changed are passed on. From up (1) to up and right (3) the
    // difference is 2, so right is pressed and up stays held.
    for (const auto& direction : kDirections)
        if (((d.hat ^ value) & direction.bit) != 0)
            presses_.button(d.id, direction.button, (value & direction.bit) != 0, at);
    d.hat = value;
}

// True means the event was a gamepad's, even if nothing came of it, as with an axis or button that
// has no use here.
bool SdlPads::handle(const SDL_Event& e, RealNs at) {
    switch (e.type) {
        case SDL_JOYDEVICEADDED:
            added(e.jdevice.which);
            return true;
        case SDL_JOYDEVICEREMOVED:
            removed(e.jdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (e.cbutton.button < kPlainPadButtons)
                presses_.button(e.cbutton.which, static_cast<PadButton>(e.cbutton.button),
                                e.type == SDL_CONTROLLERBUTTONDOWN, at);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                presses_.stickX(e.caxis.which, e.caxis.value, at);
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
                presses_.trigger(e.caxis.which, PadButton::LeftTrigger, e.caxis.value, at);
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                presses_.trigger(e.caxis.which, PadButton::RightTrigger, e.caxis.value, at);
            return true;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: {
            // A controller's joystick reports the same presses again, raw.
            const Device* d = find(e.jbutton.which);
            if (d != nullptr && d->controller == nullptr && e.jbutton.button < kPlainPadButtons)
                presses_.button(d->id, static_cast<PadButton>(e.jbutton.button),
                                e.type == SDL_JOYBUTTONDOWN, at);
            return true;
        }
        case SDL_JOYHATMOTION: {
            Device* d = find(e.jhat.which);
            // Device remembers one hat position, so only the first hat is followed; a second would
            // be compared with the wrong old value.
            if (d != nullptr && d->controller == nullptr && e.jhat.hat == 0)
                hat(*d, e.jhat.value, at);
            return true;
        }
        case SDL_JOYAXISMOTION: {
            const Device* d = find(e.jaxis.which);
            if (d != nullptr && d->controller == nullptr && e.jaxis.axis == 0)
                presses_.stickX(d->id, e.jaxis.value, at);
            return true;
        }
        case SDL_JOYBALLMOTION:
        case SDL_JOYBATTERYUPDATED:
        // A mapped pad also arrives and leaves as a joystick, and the joystick events above have
        // already opened or closed it.
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_CONTROLLERTOUCHPADDOWN:
        case SDL_CONTROLLERTOUCHPADMOTION:
        case SDL_CONTROLLERTOUCHPADUP:
        case SDL_CONTROLLERSENSORUPDATE:
            return true;
        default:
            return false;
    }
}

std::vector<TimedPress> SdlPads::take(RealNs now) {
    // Due repeats are added before the presses are taken, so they leave in this batch and not the
    // next.
    if (presses_.nextRepeatAt() <= now) presses_.repeatsDue(now);
    return presses_.take();
}

}  // namespace kv
