/*
 * Judges the names, addresses and days of a shared board by their form alone, keeping no state and
 * looking nothing up. The two problem checks stop at the first fault and describe it in words, so
 * an empty result means there is none.
 */
#include "records/board_address.h"

namespace kv {

std::string boardNameProblem(std::string_view name) {
    // Must come before front() and back() below, which need at least one character.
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
    // Bytes above 127 are refused either way: a signed char makes them negative, an unsigned one
    // puts them above 126.
    for (const char c : url)
        if (c <= 32 || c > 126) return "the address holds a blank or a control character";
    if (rest.empty() || rest.front() == '/') return "the address names no host";
    return {};
}

std::string boardUrlBase(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

namespace {

// The whole number its digits say.
int number(std::string_view digits) {
    // isBoardDay passes at most four digits it has already checked, so n cannot overflow.
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

bool isBoardDay(std::string_view text) {
    // The length is tested first, so that every fixed position used below exists.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    const int year = number(text.substr(0, 4));
    const int month = number(text.substr(5, 2));
    const int day = number(text.substr(8, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024-02-29 passes as 29 <= 28 + 1; 1900-02-29 fails, since 1900 divides by 100 but not by
    // 400.
    return day <= kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace kv
