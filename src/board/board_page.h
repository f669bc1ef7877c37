#pragma once
#include <string_view>

namespace kv::board {

// The board's own page, built into the program (board_page.cpp is made from web/board/).
struct PageFile {
    std::string_view name, type, body;
};
extern const PageFile kBoardPage[];
extern const int kBoardPageFiles;

}  // namespace kv::board
