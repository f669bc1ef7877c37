/*
 * Converts a press to the text a key read gives and back. The way back finds the named keys by
 * comparing with the way out, so their codes are written down only once.
 */
#include "input/press.h"

namespace kv {

std::string pressText(Press p) {
    using namespace std::string_literals;
    switch (p.key) {
        case Press::Key::F1:
            // The s suffix keeps both characters: a plain literal would end at its leading NUL and
            // give an empty string.
            return "\0;"s;
        case Press::Key::Left:
            return "\0K"s;
        case Press::Key::Right:
            return "\0M"s;
        case Press::Key::Down:
            return "\0P"s;
        case Press::Key::Escape:
            return "\x1b";
        case Press::Key::Enter:
            return "\r";
        case Press::Key::Space:
            return " ";
        case Press::Key::Character:
            break;
        case Press::Key::Extended:
            return std::string(1, '\0') + p.character;
    }
    return std::string(1, p.character);
}

std::optional<Press> pressOfText(std::string_view text) {
    if (text.size() == 2 && text[0] == '\0') {
        // Tried before the general form, so NUL and K gives Left, not Extended with K, which
        // compares unequal and has no GameKey.
        for (Press::Key k : {Press::Key::F1, Press::Key::Left, Press::Key::Right, Press::Key::Down})
            if (pressText(Press::of(k)) == text) return Press::of(k);
        return Press::extended(text[1]);
    }
    if (text.size() != 1) return std::nullopt;
    for (Press::Key k : {Press::Key::Escape, Press::Key::Enter, Press::Key::Space})
        if (pressText(Press::of(k)) == text) return Press::of(k);
    return Press::typed(text[0]);
}

}  // namespace kv
