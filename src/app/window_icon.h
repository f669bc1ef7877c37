#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "machine/files.h"

namespace kv {

// A picture for the window's icon: colour numbers, row by row.
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> colours;
};

// Image 0 of the ship's picture file, read straight from the first of `folders` that holds
// it, outside the game's run (so no virtual time passes). Empty when there is none or it is
// damaged: the game itself reports that when it starts.
IconPicture readShipIcon(const std::vector<DataFolder>& folders);

}  // namespace kv
