#include "json/json_writer.h"

#include "json/json_chars.h"
#include "json/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace hotkeys {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

char* put_unicode_escape(char* out, std::uint32_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    *out++ = hex_digits[(unit >> 12) & 0xF];
    *out++ = hex_digits[(unit >> 8) & 0xF];
    *out++ = hex_digits[(unit >> 4) & 0xF];
    *out++ = hex_digits[unit & 0xF];
    return out;
}

char* put_pair(char* out, char first, char second) {
    *out++ = first;
    *out++ = second;
    return out;
}

// One UTF-16 unit as Python writes it in a string: a short escape where JSON has one, printable
// ASCII as it is, anything else (also half of a surrogate pair, or a lone half) as \uXXXX.
char* put_unit(char* out, std::uint32_t unit) {
    if (unit < 0x80) {
        if (const char letter = JsonChars::escape_letter(static_cast<char>(unit)))
            return put_pair(out, '\\', letter);
        if (unit >= 0x20 && unit < 0x7F) {
            *out++ = static_cast<char>(unit);
            return out;
        }
    }
    return put_unicode_escape(out, unit);
}

// A code point beyond ASCII as Python writes it: beyond U+FFFF as a surrogate pair.
char* put_code_point(char* out, std::uint32_t cp) {
    if (cp <= 0xFFFF)
        return put_unicode_escape(out, cp);
    const std::uint32_t v = cp - 0x10000;
    out = put_unicode_escape(out, 0xD800 + (v >> 10));
    return put_unicode_escape(out, 0xDC00 + (v & 0x3FF));
}

// Position of the first byte at or after `p` that cannot be written as it is (a quote, a
// backslash, or anything outside printable ASCII), or `end`.
const char* find_escape(const char* p, const char* end) {
    return std::find_if(p, end, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte > 0x7E || c == '"' || c == '\\';
    });
}

// Decodes one UTF-8 sequence at `i` and advances past it. Strings that came from the reader or
// from Qt are well formed, but for lone surrogates; a stray byte is taken as U+FFFD so that the
// output stays valid.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    std::uint32_t cp = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += length;
    // A surrogate encoded on its own stands for an escaped one that JsonText::decode_string
    // found without its other half: it is written as that escape again.
    if (cp > 0x10FFFF)
        return 0xFFFD;
    return cp;
}

void append_string(JsonWriter::Output& output, std::string_view s) {
    // No byte of the input takes more than six bytes of output.
    char* out = output.room(2 + 6 * s.size());
    *out++ = '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy runs of printable ASCII that need no escape in one go.
        const auto run =
            static_cast<std::size_t>(find_escape(s.data() + i, s.data() + s.size()) - s.data());
        std::memcpy(out, s.data() + i, run - i);
        out += run - i;
        i = run;
        if (i == s.size())
            break;

        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            out = put_unit(out, c);
            continue;
        }
        out = put_code_point(out, next_code_point(s, i));
    }
    *out++ = '"';
    output.advance(out);
}

} // namespace

JsonWriter::JsonWriter(std::string_view newline) : newline_(newline) {
    line_start_.assign(newline.data(), newline.size());
}

void JsonWriter::write_string(std::string_view text) {
    append_string(out_, text);
}

std::size_t JsonWriter::write_text(std::string_view text, std::size_t at, std::size_t depth) {
    switch (text[at]) {
    case '{':
        return write_object_text(text, at, depth);
    case '[': {
        bool first = true;
        const std::size_t end = JsonText::for_each_element(text, at, [&](std::size_t element) {
            out_.append(first ? '[' : ',');
            first = false;
            start_line(depth + 1);
            return write_text(text, element, depth + 1);
        });
        if (first) {
            out_.append("[]");
        } else {
            start_line(depth);
            out_.append(']');
        }
        return end;
    }
    case '"':
        return write_string_text(text, at);
    default:
        return write_number_text(text, at);
    }
}

std::size_t JsonWriter::write_object_text(std::string_view text, std::size_t at,
                                          std::size_t depth) {
    // Each member is written where the text has it, its value as it is walked: every byte of the
    // text is looked at once, however deep the nesting. Only where a name repeats are the
    // object's members put in their order again, from what was written of them.
    const std::size_t begin = out_.size();
    const std::size_t base = members_.size();
    bool first = true;
    const std::size_t end =
        JsonText::for_each_member(text, at, [&](std::size_t key, std::size_t value) {
            out_.append(first ? '{' : ',');
            first = false;
            start_line(depth + 1);
            const std::size_t name_at = out_.size();
            write_string_text(text, key);
            out_.append(": ");
            const std::size_t value_at = out_.size();
            const std::size_t past = write_text(text, value, depth + 1);
            // Pushed once the value is written: the members of objects inside it have gone again.
            members_.push_back({key, {name_at, value_at}, {value_at, out_.size()}});
            return past;
        });
    if (first) {
        out_.append("{}");
        return end;
    }
    if (JsonText::keep_first_place_last_value(text, members_, base)) {
        const std::string written(out_.view(begin, out_.size()));
        out_.truncate(begin);
        for (std::size_t i = base; i < members_.size(); ++i) {
            const MemberAt& member = members_[i];
            out_.append(i == base ? '{' : ',');
            start_line(depth + 1);
            for (const MemberAt::Span& span : {member.name, member.value})
                out_.append(
                    std::string_view(written).substr(span.begin - begin, span.end - span.begin));
        }
    }
    members_.resize(base);
    start_line(depth);
    out_.append('}');
    return end;
}

std::size_t JsonWriter::write_string_text(std::string_view text, std::size_t at) {
    const std::size_t end = JsonText::skip_string(text, at);
    out_.append('"');
    std::size_t i = at + 1;
    const char* const data = text.data();
    while (true) {
        // Runs that need no escape are copied as they are; the output grows with what is
        // written, not ahead by the most a string could take.
        const auto run = static_cast<std::size_t>(find_escape(data + i, data + end) - data);
        out_.append(text.substr(i, run - i));
        i = run;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            break;
        // No character takes more than two escapes.
        char* out = out_.room(12);
        if (c >= 0x80) {
            // Well formed UTF-8 in checked text.
            out = put_code_point(out, next_code_point(text, i));
        } else if (c != '\\') {
            // DEL: checked text holds no other control character as it is.
            out = put_unit(out, c);
            ++i;
        } else if (text[i + 1] != 'u') {
            // \" \\ \b \f \n \r \t stay as they are; \/ is a plain slash.
            if (text[i + 1] == '/')
                *out++ = '/';
            else
                out = put_pair(out, '\\', text[i + 1]);
            i += 2;
        } else {
            out = put_unit(out, JsonChars::hex_value(text.data() + i + 2));
            i += 6;
        }
        out_.advance(out);
    }
    out_.append('"');
    return end;
}

std::size_t JsonWriter::write_number_text(std::string_view text, std::size_t at) {
    const std::size_t end = JsonText::skip_word(text, at);
    const std::string_view token = text.substr(at, end - at);
    const char last = token.back();
    // true, false, null, NaN, Infinity and -Infinity are written as they are.
    if (!(last >= '0' && last <= '9')) {
        out_.append(token);
        return end;
    }
    if (token.find_first_of(".eE") == std::string_view::npos) {
        // A whole number keeps its digits, however many; Python writes -0 as 0.
        out_.append(token == "-0" ? std::string_view("0") : token);
        return end;
    }
    double value = 0;
    if (std::from_chars(token.data(), token.data() + token.size(), value).ec ==
        std::errc::result_out_of_range) {
        if (JsonText::is_beyond_double(token)) {
            out_.append(token);
            return end;
        }
        value = token.front() == '-' ? -0.0 : 0.0;
    }
    append_decimal(value);
    return end;
}

// A line break and the indentation of `depth`, from one string kept for the deepest level so far.
void JsonWriter::start_line(std::size_t depth) {
    const std::size_t length = newline_.size() + depth * 2;
    if (line_start_.size() < length)
        line_start_.resize(length, ' ');
    out_.append(std::string_view(line_start_.data(), length));
}

// A decimal number as Python's repr() writes it (and so json.dumps, the form the file is
// kept in): the shortest digits that read back to the same double; fixed notation with at
// least one digit after the point when the decimal exponent is from -4 to 15, otherwise one
// digit before the point and an exponent of at least two digits (1e+23, 1.5e-07). No value that
// is not finite comes here from text (NaN and the infinities stay words there, and a number
// beyond a double's range keeps its text); one built in memory is written as null, as the JSON
// library writes it.
void JsonWriter::append_decimal(double number) {
    if (!std::isfinite(number)) {
        out_.append("null");
        return;
    }
    // to_chars gives the shortest round-trip digits as "-d.ddde+XX", at most 24 characters.
    char shortest[32];
    const char* const end =
        std::to_chars(shortest, shortest + sizeof shortest, number, std::chars_format::scientific)
            .ptr;
    const char* p = shortest;
    const bool negative = *p == '-';
    p += negative;
    char digits[17];
    std::size_t count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);

    // The longest result is a sign, "0.000" and 17 digits, or a sign, 17 digits, a point and
    // "e-308".
    char* out = out_.room(32);
    if (negative)
        *out++ = '-';
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out = put_pair(out, '0', '.');
            out = std::fill_n(out, -exponent - 1, '0');
            out = std::copy_n(digits, count, out);
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (count <= whole) {
                out = std::copy_n(digits, count, out);
                out = std::fill_n(out, whole - count, '0');
                out = put_pair(out, '.', '0');
            } else {
                out = std::copy_n(digits, whole, out);
                *out++ = '.';
                out = std::copy_n(digits + whole, count - whole, out);
            }
        }
    } else {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy_n(digits + 1, count - 1, out);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, out + 3, magnitude).ptr;
    }
    out_.advance(out);
}

} // namespace hotkeys
