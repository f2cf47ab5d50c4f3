#pragma once

// Small checks on JSON texts that the tests and the fuzz target share.

#include <string>
#include <string_view>

namespace test_support {

// Whether `text`, a JSON text, holds an integer beyond 64 bits (below -2^63 or above
// 2^64 - 1), which the JSON library reads as a double while the reader keeps its digits. Digits
// inside strings and in decimal numbers do not count.
inline bool has_long_integer(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                at += text[at] == '\\';
            ++at;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++at;
            continue;
        }
        const bool negative = c == '-';
        const std::size_t begin = at + negative;
        std::size_t end = begin;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        at = end;
        // A fraction or an exponent makes it a decimal number, which both read alike.
        while (at < text.size() &&
               (text[at] == '.' || text[at] == 'e' || text[at] == 'E' || text[at] == '+' ||
                text[at] == '-' || (text[at] >= '0' && text[at] <= '9')))
            ++at;
        if (at != end)
            continue;
        const std::string_view digits = text.substr(begin, end - begin);
        const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
            return true;
    }
    return false;
}

// Whether `text`, a JSON text, holds NaN, Infinity or -Infinity as a value (not inside a
// string): Python reads and writes them, the JSON library refuses them.
inline bool has_python_constant(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                at += text[at] == '\\';
        } else if (text.compare(at, 3, "NaN") == 0 || text.compare(at, 8, "Infinity") == 0) {
            return true;
        }
    }
    return false;
}

// `text` with each CR LF as LF: a save's bytes on Windows as they are elsewhere.
inline std::string without_cr(std::string_view text) {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lf += text[i];
    }
    return lf;
}

} // namespace test_support
