#include "json/json_text.h"

#include "json/json_chars.h"
#include "json/utf8_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace hotkeys::JsonText {
namespace {

using JsonChars::is_digit;
using JsonChars::is_space;

bool is_word_character(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

} // namespace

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
        // The closing quote is the first one not escaped: after an even run of backslashes. The
        // quotes alone are looked for: a prompt holds many escapes and few quotes.
        const auto* quote =
            static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr)
            return text.size();
        const char* q = quote;
        while (q > p && q[-1] == '\\')
            --q;
        if ((quote - q) % 2 == 0)
            return static_cast<std::size_t>(quote + 1 - begin);
        p = quote + 1;
    }
}

std::string_view spelled_string(std::string_view text, std::size_t at, bool& escaped) {
    // Byte by byte to the first quote or backslash: the scan of skip_string() costs more to
    // start than a short name takes.
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != '"' && text[end] != '\\')
        ++end;
    escaped = end < text.size() && text[end] == '\\';
    if (escaped)
        end = skip_string(text, at) - 1;
    return text.substr(at + 1, end - at - 1);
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
    std::size_t depth = 0;
    while (at < text.size()) {
        switch (text[at]) {
        case '"':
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
    decode_string_into(text, at, out);
    return out;
}

void decode_string_into(std::string_view text, std::size_t at, std::string& out) {
    out.clear();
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
            out += JsonChars::unescaped(kind);
            i += 2;
            continue;
        }
        std::uint32_t code = JsonChars::hex_value(text.data() + i + 2);
        i += 6;
        if (code >= 0xD800 && code <= 0xDBFF && i + 6 <= text.size() && text[i] == '\\' &&
            text[i + 1] == 'u') {
            const std::uint32_t low = JsonChars::hex_value(text.data() + i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
        }
        append_utf8(out, code);
    }
}

bool same_name(std::string_view text, std::size_t a, std::size_t b) {
    const std::size_t a_end = skip_string(text, a);
    const std::size_t b_end = skip_string(text, b);
    if (text.compare(a, a_end - a, text, b, b_end - b) == 0)
        return true;
    // Different spellings name one member only through escapes.
    if (is_plain_string(text, a) && is_plain_string(text, b))
        return false;
    return decode_string(text, a) == decode_string(text, b);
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
    if (!seen_nonzero)
        return false;
    // The value is at least 10 to the power of (place - 1), where `place` counts the digits
    // before the point from the first one that is not zero; it lies beyond a double's range
    // where place + exponent > 0. `place` is bounded by the token's length, the exponent is not:
    // it is compared with -place rather than added to it, and an exponent too long for the type
    // saturates, which keeps its sign's meaning.
    const long long place = integer_digits - leading_zeros;
    if (at == token.size())
        return place > 0;
    ++at; // 'e' or 'E'
    const bool negative = token[at] == '-';
    if (token[at] == '+' || token[at] == '-')
        ++at;
    long long magnitude = 0;
    if (std::from_chars(token.data() + at, token.data() + token.size(), magnitude).ec !=
        std::errc())
        magnitude = std::numeric_limits<long long>::max();
    return negative ? magnitude < place : magnitude > -place;
}

} // namespace hotkeys::JsonText
