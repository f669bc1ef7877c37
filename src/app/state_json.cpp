/*
 * Appends a GameState to a string as JSON: stateJson puts braces round the fields
 * appendStateFields writes, and each value goes through appendJsonNumber.
 */
#include "app/state_json.h"

#include <charconv>
#include <cmath>

namespace kv {

namespace {

// T must stay the value's own type: widened to double, 0.1f would print as 0.10000000149011612.
template <class T>
void appendNumber(std::string& out, T value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Fixed notation of the smallest float runs to about 50 digits.
    char text[400];
    // A double needs more room: the smallest, 5e-324, takes 326 characters.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    out.append(text, result.ptr);
}

}  // namespace

void appendJsonNumber(std::string& out, double value) {
    appendNumber(out, value);
}
void appendJsonNumber(std::string& out, float value) {
    appendNumber(out, value);
}

void appendStateFields(std::string& out, const GameState& g) {
    bool first = true;
    forEachField(g, [&](const char* name, const float* values, int rows, int columns) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        // A single value has no brackets, one row has one pair, several rows get an outer pair
        // too.
        if (rows == 1 && columns == 1) {
            appendJsonNumber(out, values[0]);
            return;
        }
        if (rows > 1) out += '[';
        for (int r = 0; r < rows; ++r) {
            if (r > 0) out += ',';
            out += '[';
            for (int c = 0; c < columns; ++c) {
                if (c > 0) out += ',';
                // Rows lie one after another: with ten columns, row 1 column 2 is values[12].
                appendJsonNumber(out, values[r * columns + c]);
            }
            out += ']';
        }
        if (rows > 1) out += ']';
    });
}

std::string stateJson(const GameState& g) {
    std::string out = "{";
    appendStateFields(out, g);
    out += '}';
    return out;
}

}  // namespace kv
