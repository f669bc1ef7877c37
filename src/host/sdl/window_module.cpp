#include <string>

#include "host/sdl/sdl_backend.h"

// The window module's one entry (see app/window_module.cpp): the window's backend, made as
// makeSdlBackend makes it. Everything else it calls is the program's own, which the program
// shows its modules; SDL and the libraries under it come with the module alone.
extern "C" __attribute__((visibility("default"))) kv::Backend* kvMakeWindowBackend(
    const kv::WindowOptions& options) {
    return kv::makeSdlBackend(options).release();
}
