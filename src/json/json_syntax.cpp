#include "json/json_syntax.h"

#include "json/json_chars.h"
#include "json/json_text.h"
#include "json/utf8_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace hotkeys::JsonSyntax {
namespace {

// Characters quoted at most from a word, a number or a string the scanner stopped at: enough for
// any 64-bit integer.
constexpr std::size_t quoted_characters = 20;

using JsonChars::is_digit;
using JsonChars::is_space;
// Characters that make up one word or number as a person reads it: `NaN`, `-Infinity`, `1e+5`.
bool is_word(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '.' || c == '+' || c == '-';
}
bool starts_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

std::string code_point_name(std::uint32_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
}

// The code point of the well-formed UTF-8 character at `at`.
std::uint32_t decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return lead;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return code;
}

// Offset just past `count` characters of `text` from `from` on, or the end of the text.
std::size_t after_characters(std::string_view text, std::size_t from, std::size_t count) {
    std::size_t at = from;
    for (std::size_t characters = 0; at < text.size(); ++at) {
        if (starts_character(text[at]) && characters++ == count)
            break;
    }
    return at;
}

// `text` from `from` to `end`, at most `limit` characters of it, with "..." when there is more.
std::string clipped(std::string_view text, std::size_t from, std::size_t end,
                    std::size_t limit = quoted_characters) {
    const std::size_t at = std::min(end, after_characters(text, from, limit));
    std::string quoted(text.substr(from, at - from));
    if (at < end)
        quoted += "...";
    return quoted;
}

// The offset of the first byte at or after `at` that a string's scan must look at: a quote, a
// backslash or a control character (the text is well-formed UTF-8, so bytes above 0x7F are
// parts of characters).
std::size_t plain_run(std::string_view text, std::size_t at) {
    // Ends a run: a quote, a backslash or a control character.
    static constexpr auto ends_run = [] {
        std::array<bool, 256> ends{};
        for (int byte = 0; byte < 0x20; ++byte)
            ends[byte] = true;
        ends['"'] = ends['\\'] = true;
        return ends;
    }();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    while (at < text.size() && !ends_run[bytes[at]])
        ++at;
    return at;
}

// Tells `outline` of the value at `at` inside the arrays and objects `open` ('[' or '{'), as far
// down as it asks: a member of the innermost object, named at `key`, or an element of the
// innermost array.
void tell(Outline* outline, std::size_t depth, const std::vector<char>& open, std::size_t key,
          std::size_t at) {
    if (open.empty() || open.size() > depth)
        return;
    if (open.back() == '{')
        outline->member(open.size(), key, at);
    else
        outline->element(open.size(), at);
}

class Scanner {
public:
    explicit Scanner(std::string_view text, Outline* outline)
        : text_(text), outline_(outline),
          outline_depth_(outline != nullptr ? outline->depth() : 0) {}

    std::optional<Fault> scan() {
        if (text_.empty())
            return Fault{0, "the file is empty"};
        skip_space();
        if (at_end())
            return Fault{at_, "the file holds no settings, only white space"};
        std::size_t root_end = 0;
        bool want_value = true;
        while (true) {
            if (want_value) {
                skip_space();
                if (at_end())
                    return expected("a value was expected here");
                tell(outline_, outline_depth_, open_, key_, at_);
                const char c = text_[at_];
                if (c == '{' || c == '[') {
                    // Deeper documents are refused, as the reader refuses them.
                    if (open_.size() >= max_nesting_depth) {
                        return Fault{at_, "arrays and objects are nested more than " +
                                              std::to_string(max_nesting_depth) +
                                              " levels deep here"};
                    }
                    open_.push_back(c);
                    ++at_;
                    skip_space();
                    if (!at_end() && text_[at_] == (c == '{' ? '}' : ']')) {
                        ++at_;
                        open_.pop_back();
                        if (open_.empty())
                            root_end = at_;
                        want_value = false;
                    } else if (c == '{') {
                        if (auto fault = member_name())
                            return fault;
                    }
                    continue;
                }
                if (auto fault = c == '"'                  ? string()
                                 : c == '-' || is_digit(c) ? number()
                                                           : literal())
                    return fault;
                want_value = false;
                continue;
            }
            skip_space();
            if (open_.empty()) {
                if (at_end())
                    return std::nullopt;
                return trailing_text(root_end);
            }
            const bool in_object = open_.back() == '{';
            const char close = in_object ? '}' : ']';
            if (at_end() || (text_[at_] != ',' && text_[at_] != close)) {
                return expected(in_object ? "a comma or a closing '}' was expected here"
                                          : "a comma or a closing ']' was expected here");
            }
            if (text_[at_] == close) {
                ++at_;
                open_.pop_back();
                if (open_.empty())
                    root_end = at_;
                continue;
            }
            ++at_;
            if (in_object) {
                if (auto fault = member_name())
                    return fault;
            }
            want_value = true;
        }
    }

private:
    bool at_end() const { return at_ >= text_.size(); }
    void skip_space() {
        while (!at_end() && is_space(text_[at_]))
            ++at_;
    }

    // `expectation` and what the text has instead at the current place.
    Fault expected(const std::string& expectation) const {
        return Fault{at_, expectation + ", but " + found_here(), at_end() ? "" : expectation};
    }

    std::string found_here() const {
        if (at_end())
            return "the text ends";
        return "the text has " + token_at(at_);
    }

    // The token at `at` as a message quotes it.
    std::string token_at(std::size_t at) const {
        const char c = text_[at];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            std::size_t end = at + 1;
            while (end < text_.size() && text_[end] != '"' && text_[end] != '\n' &&
                   text_[end] != '\r')
                end += text_[end] == '\\' && end + 1 < text_.size() ? 2 : 1;
            if (end < text_.size() && text_[end] == '"')
                ++end;
            return "'" + clipped(text_, at, end) + "'";
        }
        if (is_word(c)) {
            std::size_t end = at;
            while (end < text_.size() && is_word(text_[end]))
                ++end;
            return "'" + clipped(text_, at, end) + "'";
        }
        if (byte < 0x20 || byte == 0x7F)
            return "the control character " + code_point_name(byte);
        if (byte < 0x80)
            return "'" + std::string(1, c) + "'";
        std::size_t end = at + 1;
        while (end < text_.size() && !starts_character(text_[end]))
            ++end;
        return "'" + std::string(text_.substr(at, end - at)) + "' (" +
               code_point_name(decode(text_, at)) + ")";
    }

    // A member's name and its colon; leaves the place at the member's value.
    std::optional<Fault> member_name() {
        skip_space();
        if (at_end() || text_[at_] != '"')
            return expected("a member name in double quotes was expected here");
        key_ = at_;
        if (auto fault = string())
            return fault;
        skip_space();
        if (at_end() || text_[at_] != ':')
            return expected("a colon was expected here, after the member name");
        ++at_;
        return std::nullopt;
    }

    std::optional<Fault> string() {
        const std::size_t start = at_;
        ++at_;
        while (true) {
            if (at_end())
                return Fault{start, "the string that starts here is not closed"};
            const char c = text_[at_];
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') {
                ++at_;
                return std::nullopt;
            }
            if (c == '\n' || c == '\r') {
                return Fault{start, "the string that starts here is not closed before the end "
                                    "of its line (a line break in a string is written as \\n)"};
            }
            if (c == '\t')
                return Fault{at_, "a tab cannot stand in a string as it is; write it as \\t"};
            if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
                return Fault{at_, "the control character " + code_point_name(byte) +
                                      " cannot stand in a string as it is; write it as " + escape};
            }
            if (c != '\\') {
                at_ = plain_run(text_, at_ + 1);
                continue;
            }
            if (auto fault = escape(start))
                return fault;
        }
    }

    // The escape at the current place, inside the string that starts at `start`.
    std::optional<Fault> escape(std::size_t start) {
        const std::size_t backslash = at_;
        if (backslash + 1 >= text_.size())
            return Fault{start, "the string that starts here is not closed"};
        const char kind = text_[backslash + 1];
        if (JsonChars::unescaped(kind) != '\0') {
            at_ += 2;
            return std::nullopt;
        }
        if (kind != 'u') {
            std::size_t end = backslash + 2;
            while (end < text_.size() && !starts_character(text_[end]))
                ++end;
            return Fault{backslash,
                         "'" + std::string(text_.substr(backslash, end - backslash)) +
                             "' is not a valid escape; a backslash itself is written as \\\\",
                         "the escape here is not valid; a backslash itself is written as \\\\"};
        }
        const auto code = unicode_escape(backslash);
        if (!code) {
            // Six characters from the backslash on, however many bytes they take.
            const std::size_t end = after_characters(text_, backslash, 6);
            return Fault{backslash,
                         "'" + clipped(text_, backslash, end) +
                             "' is not a valid escape: \\u takes four hexadecimal digits",
                         "the escape here is not valid: \\u takes four hexadecimal digits"};
        }
        // A surrogate may stand alone, as Python reads it: the text keeps it as it is.
        at_ = backslash + 6;
        return std::nullopt;
    }

    // The value of the \uXXXX escape at `at`, or nothing when there is none.
    std::optional<std::uint32_t> unicode_escape(std::size_t at) const {
        if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u')
            return std::nullopt;
        for (std::size_t k = 2; k < 6; ++k) {
            if (!JsonChars::is_hex(text_[at + k]))
                return std::nullopt;
        }
        return JsonChars::hex_value(text_.data() + at + 2);
    }

    std::optional<Fault> number() {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (!at_end() && is_digit(text_[at_]))
                ++at_;
            return at_ - from;
        };
        if (text_[at_] == '-') {
            ++at_;
            // -Infinity, which Python writes and reads.
            if (text_.substr(at_, 8) == "Infinity" &&
                (at_ + 8 >= text_.size() || !is_word(text_[at_ + 8]))) {
                at_ += 8;
                return std::nullopt;
            }
        }
        if (at_end() || !is_digit(text_[at_])) {
            at_ = start;
            return expected("a value was expected here");
        }
        if (text_[at_] == '0' && at_ + 1 < text_.size() && is_digit(text_[at_ + 1]))
            return Fault{start, "the number " + token_at(start) + " cannot start with a zero",
                         "the number here cannot start with a zero"};
        digits();
        if (!at_end() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) {
                return Fault{start,
                             "the number " + token_at(start) +
                                 " needs a digit after its decimal point",
                             "the number here needs a digit after its decimal point"};
            }
        }
        if (!at_end() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!at_end() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (digits() == 0) {
                return Fault{start,
                             "the number " + token_at(start) + " needs digits in its exponent",
                             "the number here needs digits in its exponent"};
            }
        }
        // Whole numbers of any size and numbers beyond a double's range are read, as Python
        // reads them; the writer keeps their digits.
        return std::nullopt;
    }

    std::optional<Fault> literal() {
        std::size_t end = at_;
        while (end < text_.size() && is_word(text_[end]) && text_[end] != '.' &&
               text_[end] != '+' && text_[end] != '-')
            ++end;
        const auto word = text_.substr(at_, end - at_);
        // NaN and Infinity are Python's words for values JSON has no numbers for.
        if (word == "true" || word == "false" || word == "null" || word == "NaN" ||
            word == "Infinity") {
            at_ = end;
            return std::nullopt;
        }
        return expected("a value was expected here");
    }

    // Text after the top-level value, which ended just before `root_end`.
    Fault trailing_text(std::size_t root_end) const {
        std::string expectation = "the text should end after its one value";
        if (root_end > 0) {
            const std::size_t line = place_of(text_, root_end - 1).line;
            expectation = "the settings end with the '" + std::string(1, text_[root_end - 1]) +
                          "' on line " + std::to_string(line) +
                          ", and only white space may follow it";
        }
        return expected(expectation);
    }

    std::string_view text_;
    Outline* outline_;
    std::size_t outline_depth_; // 0 without an outline
    std::size_t at_ = 0;
    std::size_t key_ = 0;    // the name of the member whose value comes next
    std::vector<char> open_; // the arrays and objects around the place: '[' or '{'
};

// Whether the text looks like UTF-16: its byte order mark, or a NUL in every other byte of its
// first ones and in none of the rest, as text that is mostly ASCII has it in UTF-16.
bool looks_like_utf16(std::string_view text) {
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
        return true;
    const std::size_t sample = std::min<std::size_t>(text.size(), 64) & ~std::size_t(1);
    bool even_nul = sample > 0; // big-endian: the high byte first
    bool odd_nul = sample > 0;  // little-endian
    for (std::size_t i = 0; i < sample; i += 2) {
        even_nul = even_nul && text[i] == '\0';
        odd_nul = odd_nul && text[i + 1] == '\0';
    }
    return even_nul != odd_nul;
}

// The first fault of the encoding: bytes that are not UTF-8, then a raw NUL byte; text that
// looks like UTF-16 is said to be so first.
std::optional<Fault> encoding_fault(std::string_view text) {
    const std::size_t bad = first_invalid_utf8(text);
    const bool utf8 = bad == text.size();
    if ((!utf8 || std::memchr(text.data(), '\0', text.size()) != nullptr) &&
        looks_like_utf16(text)) {
        return Fault{0, "the text looks like UTF-16, but it must be UTF-8; save the file as UTF-8"};
    }
    if (!utf8) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
        return Fault{bad, std::string("the text is not valid UTF-8 here (the byte ") + byte +
                              "); save the file as UTF-8"};
    }
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        return Fault{static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()),
                     "the text holds a NUL character, which must be written as \\u0000 "
                     "inside a string and cannot stand anywhere else"};
    }
    return std::nullopt;
}

} // namespace

Place place_of(std::string_view text, std::size_t offset) {
    if (offset > text.size())
        offset = text.size();
    Place place;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else if (starts_character(text[i])) {
            ++place.column;
        }
    }
    return place;
}

std::optional<Fault> first_fault(std::string_view text, Outline* outline) {
    return Scanner(text, outline).scan();
}

std::optional<Fault> check(std::string_view text, Outline* outline) {
    // The encoding's faults come first, then a NUL, then the syntax's.
    if (auto fault = encoding_fault(text))
        return fault;
    return first_fault(text, outline);
}

std::size_t root_offset(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

} // namespace hotkeys::JsonSyntax

std::size_t hotkeys::byte_order_mark_length(std::string_view bytes) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return bytes.substr(0, bom.size()) == bom ? bom.size() : 0;
}
