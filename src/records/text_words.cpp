/*
 * Cuts text into pieces without copying: both functions give views into the caller's characters,
 * which must outlive them.
 */
#include "records/text_words.h"

namespace kv {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string_view takeLine(std::string_view& text) {
    const std::size_t eol = text.find('\n');
    // Without a line end `eol` is npos: substr takes all that remains, and `text` becomes empty.
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace kv
