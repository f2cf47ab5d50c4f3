#pragma once

#include <cstdint>
#include <string_view>

namespace hotkeys {

// The characters of JSON text, for the scanner that checks it, the walkers that read it and the
// writer: each rule stands here once.
namespace JsonChars {

// White space between tokens: space, tab, line feed and carriage return, nothing else.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `text` with each line break (LF, or CR LF) written as `newline`: put() gets the bytes between
// the breaks and `newline` for each. JSON has line breaks only between its values (a string holds
// them escaped), so the settings stay the same.
template <typename Put>
void put_line_breaks(std::string_view text, std::string_view newline, Put&& put) {
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1) {
        put(text.substr(from, (at > from && text[at - 1] == '\r' ? at - 1 : at) - from));
        put(newline);
    }
    put(text.substr(from));
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of the four hexadecimal digits at `digits` (of a \uXXXX escape), which have been
// checked to be such.
inline std::uint32_t hex_value(const char* digits) {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = digits[k];
        value = value * 16 + static_cast<std::uint32_t>(is_digit(c) ? c - '0'
                                                        : c >= 'a'  ? c - 'a' + 10
                                                                    : c - 'A' + 10);
    }
    return value;
}

// The short escapes: the letter after the backslash, and the character it stands for. Written
// as switches, not looked up in a table of letters: the scanner meets one at every escape.
//
// The character that the short escape with `letter` stands for, or 0 for a letter that makes no
// short escape (\u is none: it takes digits).
constexpr char unescaped(char letter) {
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return '\0';
    }
}

// The letter of the short escape that a string is written with for `c`, or 0 where it has none.
// A slash may be read escaped but is written as it is.
constexpr char escape_letter(char c) {
    switch (c) {
    case '"':
    case '\\':
        return c;
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        return '\0';
    }
}

} // namespace JsonChars
} // namespace hotkeys
