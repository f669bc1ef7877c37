#include "records/board_address.h"

namespace kv {

std::string boardNameProblem(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (name.size() > 12) return "the name is longer than 12 characters";
    for (const char c : name)
        if (c < 32 || c > 126) return "the name holds a character the game cannot show";
    if (name.front() == ' ' || name.back() == ' ') return "the name begins or ends with a space";
    return {};
}

std::string boardUrlProblem(std::string_view url) {
    if (url.size() > 1000) return "the address is longer than 1000 characters";
    std::string_view rest;
    if (url.rfind("http://", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("https://", 0) == 0)
        rest = url.substr(8);
    else
        return "the address must begin with http:// or https://";
    for (const char c : url)
        if (c <= 32 || c > 126) return "the address holds a blank or a control character";
    if (rest.empty() || rest.front() == '/') return "the address names no host";
    return {};
}

std::string boardUrlBase(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

}  // namespace kv
