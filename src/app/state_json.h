#pragma once
#include <string>

#include "core/game_state.h"

namespace kv {

// The shortest text that reads back as the same value, never with an exponent; null for a
// value JSON cannot hold.
void appendJsonNumber(std::string& out, double value);
void appendJsonNumber(std::string& out, float value);

// Every GameState field as "name":value, comma-separated, in declaration order; arrays as
// lists from index 0, alienX as four lists of ten.
void appendStateFields(std::string& out, const GameState& g);
// The fields as one JSON object on one line.
std::string stateJson(const GameState& g);

}  // namespace kv
