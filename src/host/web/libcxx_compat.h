#pragma once
// Included first in every file of the web build. The libc++ of Debian's emscripten predates
// a few C++20 library pieces that its compiler already has built in.
#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#if !defined(__cpp_lib_to_chars)
namespace std {
// from_chars for double, by strtod on a copy: no leading blank or '+', no hexadecimal, and
// in fixed format no exponent, as the standard one reads.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format format = chars_format::general) {
    if (first == last || *first == ' ' || *first == '+' || (*first >= '\t' && *first <= '\r'))
        return {first, errc::invalid_argument};
    string text(first, last);
    const size_t sign = text[0] == '-' ? 1 : 0;
    if (text.size() > sign + 1 && text[sign] == '0' && (text[sign + 1] | 0x20) == 'x')
        text.resize(sign + 1);
    if (format == chars_format::fixed) {
        const size_t e = text.find_first_of("eE");
        if (e != string::npos) text.resize(e);
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}
}  // namespace std
#endif

#include <cstdio>
#include <cstring>

#if !defined(__cpp_lib_to_chars)
namespace std {
// The shortest fixed-notation text that reads back as the same value: the fewest fraction
// digits whose correctly rounded text does. (The standard one differs only for numbers
// beyond 2^53, whose digits past the shortest it writes as zeros.)
template <class T>
to_chars_result kvShortestFixed(char* first, char* last, T value) {
    char text[400];
    int length = 0;
    for (int digits = 0; digits <= 120; ++digits) {
        length = snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
        if (length < 0 || static_cast<size_t>(length) >= sizeof text) break;
        const T back = sizeof(T) == sizeof(float) ? static_cast<T>(strtof(text, nullptr))
                                                  : static_cast<T>(strtod(text, nullptr));
        if (back == value) break;
    }
    if (length < 0 || last - first < length) return {last, errc::value_too_large};
    memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc{}};
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format) {
    return kvShortestFixed(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format) {
    return kvShortestFixed(first, last, value);
}
}  // namespace std
#endif
