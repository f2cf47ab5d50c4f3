/*
 * Reads JSON text in place by byte offset, building no tree and keeping nothing between calls. The
 * skip functions take the offset where something starts and return the offset just past it, so
 * that a caller can chain them through a document; skip_value() picks the right one from the
 * value's first character. decode_string() and is_beyond_double() look inside a single token once
 * it has been found. Apart from find_invalid_utf8(), which takes any bytes, the code relies on the
 * text having passed the syntax check and indexes it on that basis.
 */
#include "json_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace hotkeys::JsonText {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Covers the signs and the point as well as letters and digits, so that one loop passes over
// -1.5e+3 and -Infinity alike and stops at a comma, a bracket or white space.
bool is_word_character(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

// Needs four hex digits at `at`. In ASCII the lower-case letters come after the upper-case ones,
// so `c >= 'a'` is enough to tell them apart: "00e9" gives 14 * 16 + 9 = 233.
std::uint32_t hex_value(std::string_view text, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        value = value * 16 + static_cast<std::uint32_t>(is_digit(c)   ? c - '0'
                                                        : c >= 'a' ? c - 'a' + 10
                                                                   : c - 'A' + 10);
    }
    return value;
}

// Surrogates are not refused here: a lone 0xD800 takes the three-byte branch and becomes ED A0 80.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// Offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or nothing when all of `bytes` is well formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
    const auto n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip plain ASCII eight bytes at a time.
        if (i + 8 <= n) {
            // Copied with memcpy because the position need not be aligned for a 64-bit read. The
            // mask tests the top bit of every byte, so the machine's byte order does not matter.
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Range allowed for the second byte. It is narrowed after four lead bytes: E0 and F0 would
        // otherwise admit overlong forms, ED surrogates, and F4 values beyond U+10FFFF. C0 and C1
        // could only start overlong forms, so no branch takes them.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        // A sequence cut off by the end of the text is reported at its lead byte; this must come
        // before the bytes after it are read.
        if (i + length > n)
            return i;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return i;
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return i;
        }
        i += length;
    }
    return std::nullopt;
}

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

std::size_t skip_string(std::string_view text, std::size_t at) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + at + 1;
    while (true) {
        // The closing quote is the first one not escaped: after an even run of backslashes.
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr)
            return text.size();
        // Counts the backslashes right before the quote. In \" there is one, so the quote is
        // escaped and the search goes on; in \\" there are two, which escape each other, so the
        // quote closes the string.
        const char* q = quote;
        while (q > p && q[-1] == '\\')
            --q;
        if ((quote - q) % 2 == 0)
            return static_cast<std::size_t>(quote + 1 - begin);
        p = quote + 1;
    }
}

std::size_t skip_word(std::string_view text, std::size_t at) {
    while (at < text.size() && is_word_character(text[at]))
        ++at;
    return at;
}

std::size_t skip_value(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '"')
        return skip_string(text, at);
    if (c != '{' && c != '[')
        return skip_word(text, at);
    // A counter instead of recursion, so deep nesting costs no stack. Braces and brackets can
    // share it because the check has already matched them.
    std::size_t depth = 0;
    while (at < text.size()) {
        switch (text[at]) {
        case '"':
            // Strings are passed over whole, so that a bracket inside one is not counted. The
            // `continue` skips the `++at` below, as `at` is already past the closing quote.
            at = skip_string(text, at);
            continue;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (--depth == 0)
                return at + 1;
            break;
        default:
            break;
        }
        ++at;
    }
    return at;
}

bool is_plain_string(std::string_view text, std::size_t at) {
    const std::size_t end = skip_string(text, at);
    return std::memchr(text.data() + at + 1, '\\', end - at - 1) == nullptr;
}

std::string decode_string(std::string_view text, std::size_t at) {
    std::string out;
    std::size_t i = at + 1;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && text[run] != '"' && text[run] != '\\')
            ++run;
        out.append(text, i, run - i);
        i = run;
        if (i >= text.size() || text[i] == '"')
            break;
        const char kind = text[i + 1];
        if (kind != 'u') {
            static constexpr std::string_view from = "\"\\/bfnrt";
            static constexpr std::string_view to = "\"\\/\b\f\n\r\t";
            // The two tables pair up by position: 'n' is at index 6 of `from`, and index 6 of `to`
            // is a line feed. Any other letter must have been refused by the check.
            out += to[from.find(kind)];
            i += 2;
            continue;
        }
        std::uint32_t code = hex_value(text, i + 2);
        i += 6;
        // Joins two escaped halves into one code point: D83D and DE00 give 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. When the second escape is not a low surrogate, `i` stays in front of
        // it and the next round decodes it on its own.
        if (code >= 0xD800 && code <= 0xDBFF && i + 6 <= text.size() && text[i] == '\\' &&
            text[i + 1] == 'u') {
            const std::uint32_t low = hex_value(text, i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
        }
        append_utf8(out, code);
    }
    return out;
}

std::string kind_at(std::string_view text, std::size_t at) {
    switch (text[at]) {
    case '{':
        return "an object";
    case '[':
        return "an array";
    case '"':
        return "a string";
    case 't':
    case 'f':
        return "a boolean";
    case 'n':
        return "null";
    // NaN, Infinity and -Infinity end up here too, and so count as numbers.
    default:
        return "a number";
    }
}

bool is_beyond_double(std::string_view token) {
    double value = 0;
    if (std::from_chars(token.data(), token.data() + token.size(), value).ec !=
        std::errc::result_out_of_range)
        return false;
    // Out of range both ways: too large, or too close to zero. Which way is told by where the
    // first digit that is not zero stands, against the exponent.
    std::size_t at = token.front() == '-' ? 1 : 0;
    long long integer_digits = 0;
    long long leading_zeros = 0;
    bool seen_nonzero = false;
    for (bool fraction = false; at < token.size(); ++at) {
        const char c = token[at];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (!is_digit(c))
            break;
        if (!fraction)
            ++integer_digits;
        if (c != '0')
            seen_nonzero = true;
        else if (!seen_nonzero)
            ++leading_zeros;
    }
    // Zero is in range whatever its exponent.
    if (!seen_nonzero)
        return false;
    long long exponent = 0;
    if (at < token.size()) {
        ++at; // 'e' or 'E'
        const bool negative = token[at] == '-';
        // The sign is stepped over by hand because from_chars accepts no leading plus, and is
        // applied only after the saturation below.
        if (token[at] == '+' || token[at] == '-')
            ++at;
        // An exponent too long for the type saturates, which keeps its sign's meaning.
        if (std::from_chars(token.data() + at, token.data() + token.size(), exponent).ec !=
            std::errc())
            exponent = 1'000'000'000;
        if (negative)
            exponent = -exponent;
    }
    // The sum is where the decimal point falls relative to the first non-zero digit. 1e400 gives 1
    // - 0 + 400 = 401, too large; 0.001e-400 gives 1 - 3 - 400 = -402, merely too close to zero.
    return integer_digits - leading_zeros + exponent > 0;
}

} // namespace hotkeys::JsonText
