#pragma once
#include <SDL.h>

#include <set>
#include <string>
#include <vector>

#include "input/pad_presses.h"

namespace kv {

// The gamepads SDL's game controller API finds, plugged in before the start or while the game
// runs, their events translated into the game's presses. A pad SDL knows no mapping for is
// read by its raw buttons, numbered as SDL numbers a controller's.
class SdlPads {
  public:
    SdlPads(PadBindings bindings, RepeatTiming timing);
    ~SdlPads();
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;

    // Takes a gamepad's event (one that arrived at `at`); false for any other.
    bool handle(const SDL_Event& e, RealNs at);
    bool anyOpen() const { return !devices_.empty(); }
    // The presses of the events handled and of the repeats due by `now`, in order.
    std::vector<TimedPress> take(RealNs now);
    RealNs nextRepeatAt() const { return presses_.nextRepeatAt(); }

  private:
    struct Device {
        SDL_JoystickID id;
        SDL_GameController* controller;  // null for a pad read by its raw buttons
        SDL_Joystick* joystick;
        Uint8 hat = SDL_HAT_CENTERED;
    };
    void added(int deviceIndex);
    void removed(SDL_JoystickID id);
    Device* find(SDL_JoystickID id);
    void hat(Device& d, Uint8 value, RealNs at);

    bool started_ = false;
    std::string rawBindings_;  // what each control is on a pad without a mapping
    PadPresses presses_;
    std::vector<Device> devices_;
    std::set<std::string> toldUnmapped_;  // pads said once to have no mapping, by GUID
};

}  // namespace kv
