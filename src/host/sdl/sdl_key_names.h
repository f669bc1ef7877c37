#pragma once
#include <SDL.h>

#include <string>

namespace kv {

// The key's name as the settings write it (see key_bindings.h): letters, digits and
// punctuation by what the layout puts on the key, the rest by where the key is. Empty for a
// key of no such name (Alt, the Windows key, ...).
std::string keyNameOf(const SDL_Keysym& keysym);

}  // namespace kv
