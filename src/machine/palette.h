#pragma once
#include <cstdint>

namespace kv {

// The default 16-colour EGA palette, as 0xRRGGBB, indexed by the display's colour numbers.
extern const std::uint32_t kPalette[16];

}  // namespace kv
