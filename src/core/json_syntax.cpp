#include "json_syntax.h"

#include "byte_scan.h"
#include "json_chars.h"
#include "json_text.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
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
    return static_cast<std::size_t>(
        find_special_byte<false>(text.data() + at, text.data() + text.size()) - text.data());
}

// The length of the UTF-8 sequence that the byte `lead` starts: 1 for ASCII, and for a byte that
// starts none (it is then judged alone).
std::size_t sequence_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte >= 0xF0 && byte <= 0xF7 ? 4 : byte >= 0xE0 ? (byte <= 0xEF ? 3 : 1)
           : byte >= 0xC0                ? 2
                                         : 1;
}

// Offset of the first byte of `text` that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), for text that simdjson found not to be; simdjson, which
// checks a whole file far faster than a byte-by-byte check can, judges here too. It finds the
// first piece of 64 KiB that fails, then the first character in it that fails.
std::size_t first_invalid_utf8(std::string_view text) {
    constexpr std::size_t piece = std::size_t(1) << 16;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = std::min(text.size(), from + piece);
        // A piece ends where a character starts, as far as three bytes back can find one.
        for (int k = 0; k < 3 && to < text.size() && to > from + 1 && !starts_character(text[to]);
             ++k)
            --to;
        if (!simdjson::validate_utf8(text.data() + from, to - from))
            break;
        from = to;
    }
    for (std::size_t at = from; at < text.size();) {
        const std::size_t length = sequence_length(text[at]);
        if (at + length > text.size() || !simdjson::validate_utf8(text.data() + at, length))
            return at;
        at += length;
    }
    return text.size();
}

// The tokens of one piece of a large text, found apart from the rest (see StreamCheck). Each
// token is its offset from the piece's start, shifted left by two, and in the low two bits the
// separator just before it: none, a comma or a colon.
struct Piece {
    static constexpr std::uint32_t no_separator = 0;
    static constexpr std::uint32_t comma = 1;
    static constexpr std::uint32_t colon = 2;
    static constexpr std::size_t largest = std::size_t(1) << 30; // offsets fit in 30 bits

    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::uint32_t> tokens;
    std::uint32_t trailing = no_separator; // a separator after its last token
    bool clean = false; // UTF-8 without NUL bytes, and every token in it well formed
    bool lexed = false; // guarded by the check's lock
};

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
    explicit Scanner(std::string_view text, Outline* outline, std::size_t from = 0)
        : text_(text), outline_(outline), outline_depth_(outline != nullptr ? outline->depth() : 0),
          at_(from) {}

    // Finds the tokens that start in `piece`, which starts where no token stands (at the text's
    // start or after a line break) and ends after a line break or at the text's end, and checks
    // each as the scan does. No token of a JSON text holds a raw line break, so none reaches out
    // of the piece, and none is cut by its start. Whether they stand where they may is for
    // Structure to judge; a piece with any fault is told apart, not named.
    void lex(Piece& piece) {
        std::uint32_t separator = Piece::no_separator;
        while (true) {
            skip_space();
            if (at_ >= piece.end)
                break;
            const char c = text_[at_];
            if (c == ',' || c == ':') {
                if (separator != Piece::no_separator)
                    return;
                separator = c == ',' ? Piece::comma : Piece::colon;
                ++at_;
                continue;
            }
            piece.tokens.push_back(static_cast<std::uint32_t>((at_ - piece.begin) << 2) |
                                   separator);
            separator = Piece::no_separator;
            if (c == '{' || c == '}' || c == '[' || c == ']') {
                ++at_;
            } else if (c == '"'                  ? string().has_value()
                       : c == '-' || is_digit(c) ? number().has_value()
                                                 : literal().has_value()) {
                return;
            }
        }
        piece.trailing = separator;
        piece.clean = true;
    }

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
                if (auto fault = c == '"'                    ? string()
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
                                      " cannot stand in a string as it is; write it as " +
                                      escape};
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
    std::size_t key_ = 0;   // the name of the member whose value comes next
    std::vector<char> open_; // the arrays and objects around the place: '[' or '{'
};

// Judges the tokens of the pieces, taken in order, as scan() judges the text, and tells the
// outline of the values as scan() does. Where they make no JSON text, the caller scans the text
// to say why.
class Structure {
public:
    // `text` holds at least the pieces to be taken.
    Structure(const char* text, Outline* outline)
        : text_(text), outline_(outline),
          outline_depth_(outline != nullptr ? outline->depth() : 0) {}

    // False at the first token that cannot stand where it does.
    bool take(const Piece& piece) {
        if (outline_ != nullptr)
            outline_->reaches(piece.end);
        for (const std::uint32_t token : piece.tokens) {
            std::uint32_t separator = token & 3;
            if (carried_ != Piece::no_separator) {
                if (separator != Piece::no_separator)
                    return false;
                separator = carried_;
                carried_ = Piece::no_separator;
            }
            const std::size_t at = piece.begin + (token >> 2);
            const char c = text_[at];
            if (want_ == Want::Next) {
                if (open_.empty())
                    return false; // text after the top-level value
                const bool in_object = open_.back() == '{';
                if (separator == Piece::no_separator) {
                    if (c != (in_object ? '}' : ']'))
                        return false;
                    open_.pop_back();
                    continue;
                }
                if (separator != Piece::comma)
                    return false;
                want_ = in_object ? Want::Key : Want::Value;
                needed_ = Piece::comma;
                opened_ = false;
            }
            if (separator != needed_)
                return false;
            if (opened_ && separator == Piece::no_separator &&
                c == (want_ == Want::Key ? '}' : ']')) {
                open_.pop_back();
                want_ = Want::Next;
                opened_ = false;
                continue;
            }
            opened_ = false;
            if (want_ == Want::Key) {
                if (c != '"')
                    return false;
                key_ = at;
                want_ = Want::Value;
                needed_ = Piece::colon;
                continue;
            }
            if (c == '}' || c == ']')
                return false;
            tell(outline_, outline_depth_, open_, key_, at);
            if (c == '{' || c == '[') {
                if (open_.size() >= max_nesting_depth)
                    return false;
                open_.push_back(c);
                want_ = c == '{' ? Want::Key : Want::Value;
                needed_ = Piece::no_separator;
                opened_ = true;
                continue;
            }
            want_ = Want::Next;
        }
        if (piece.trailing != Piece::no_separator) {
            if (carried_ != Piece::no_separator)
                return false;
            carried_ = piece.trailing;
        }
        return true;
    }

    // Whether the pieces taken make one whole JSON text.
    bool is_whole() const {
        return want_ == Want::Next && open_.empty() && carried_ == Piece::no_separator;
    }

private:
    enum class Want { Value, Key, Next }; // Next: a comma, or the close of the array or object

    const char* text_;
    Outline* outline_;
    std::size_t outline_depth_;
    Want want_ = Want::Value;
    std::uint32_t needed_ = Piece::no_separator;  // before the value or key wanted
    bool opened_ = false;                         // just after '{' or '[', which may close at once
    std::size_t key_ = 0;                         // the name of the member whose value comes next
    std::vector<char> open_;                      // the arrays and objects around the token
    std::uint32_t carried_ = Piece::no_separator; // a separator that ended the piece before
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
    const bool utf8 = simdjson::validate_utf8(text.data(), text.size());
    if ((!utf8 || std::memchr(text.data(), '\0', text.size()) != nullptr) &&
        looks_like_utf16(text)) {
        return Fault{0, "the text looks like UTF-16, but it must be UTF-8; save the file as UTF-8"};
    }
    if (!utf8) {
        const std::size_t bad = first_invalid_utf8(text);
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

// The lexing threads and the judge of a StreamCheck, and what they share.
class StreamCheck::Work {
public:
    Work(const char* text, std::size_t length, Outline* outline, std::size_t workers)
        : text_(text), length_(std::max<std::size_t>(length, 1)), window_(2 * workers),
          outline_(outline) {
        if (workers == 0)
            return; // all on the thread that finishes
        try {
            // Room first: a thread once started is waited for by its future alone.
            lexing_.reserve(workers);
            for (std::size_t k = 0; k < workers; ++k)
                lexing_.push_back(std::async(std::launch::async, [this] { lex_all(); }));
            judging_ = std::async(std::launch::async, [this] { return judge(); });
        } catch (const std::exception&) {
            // Without threads enough, the text is checked whole once it is read.
            abandon();
        }
    }
    ~Work() { abandon(); }

    // Cuts the pieces whose bytes are all in place, of about the length given, after a line break.
    void arrived(std::size_t size) {
        if (!abandoned_ && !cut_pieces(size, 0))
            abandon();
    }

    // True when the whole text, `size` bytes, is one JSON text, UTF-8 without NUL bytes, with the
    // outline told of it.
    bool finish(std::size_t size) {
        if (abandoned_)
            return false;
        // A text that never reached a line break to cut at is one piece: the one-thread scan
        // takes it sooner than a lexing thread and then the judge would.
        const std::size_t from = std::max(length_, searched_);
        if (pieces_.empty() &&
            (size <= from || std::memchr(text_ + from, '\n', size - from) == nullptr)) {
            abandon();
            return false;
        }
        // The rest in pieces of about the same length, the last one to the end of the text.
        if (!cut_pieces(size, length_ / 2)) {
            abandon();
            return false;
        }
        if (size > cut_)
            publish(size);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        if (lexing_.empty()) {
            // On this thread alone: the pieces lexed, then judged.
            for (Piece& piece : pieces_) {
                lex(piece);
                piece.lexed = true;
            }
            const bool whole = judge();
            abandon();
            return whole;
        }
        const bool whole = judging_.get(); // what the outline threw, thrown on
        abandon();
        return whole;
    }

    // Stops the threads and waits for them: nothing more is lexed or judged.
    void abandon() {
        stop();
        for (auto& thread : lexing_) {
            if (thread.valid())
                thread.wait();
        }
        if (judging_.valid())
            judging_.wait();
        abandoned_ = true;
    }

private:
    // Tells the threads to take no more pieces.
    void stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    // Cuts pieces of about the length given after line breaks while more than `slack` bytes
    // beyond that length are in place. False when a piece would hold more than its offsets can
    // reach: the one-thread scan then takes the text whole.
    bool cut_pieces(std::size_t size, std::size_t slack) {
        while (size - cut_ > length_ + slack) {
            // Where a search found no line break, the next one goes on from where it ended.
            const std::size_t from = std::max(cut_ + length_, searched_);
            const void* line_break = std::memchr(text_ + from, '\n', size - from);
            if (line_break == nullptr) {
                searched_ = size;
                break;
            }
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(line_break) - text_) + 1;
            if (end - cut_ > Piece::largest)
                return false;
            publish(end);
        }
        return size - cut_ <= Piece::largest;
    }

    void publish(std::size_t end) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            Piece& piece = pieces_.emplace_back();
            piece.begin = cut_;
            piece.end = end;
        }
        cut_ = end;
        changed_.notify_all();
    }

    // On each lexing thread: the next piece not yet taken, until the text ends or the check stops.
    // The pieces lexed and not yet judged are a few for each thread at most: their tokens, which
    // can take more room than the text itself, are held for so long only.
    void lex_all() {
        for (;;) {
            Piece* piece = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopped_ || (closed_ && next_ >= pieces_.size()) ||
                           (next_ < pieces_.size() && next_ < judged_ + window_);
                });
                if (stopped_ || next_ >= pieces_.size())
                    return;
                piece = &pieces_[next_++];
            }
            lex(*piece);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                piece->lexed = true;
            }
            changed_.notify_all();
        }
    }

    void lex(Piece& piece) const {
        try {
            // A line break is a character of its own in UTF-8: the encoding of the pieces is the
            // text's.
            const char* const begin = text_ + piece.begin;
            const std::size_t size = piece.end - piece.begin;
            if (!simdjson::validate_utf8(begin, size) || std::memchr(begin, '\0', size) != nullptr)
                return;
            // About one token in 16 bytes in the written form: room for most at once.
            piece.tokens.reserve(size / 16);
            Scanner(std::string_view(text_, piece.end), nullptr, piece.begin).lex(piece);
        } catch (...) {
            // No room for the tokens: the one-thread scan does without them.
            piece.clean = false;
        }
    }

    // On the judging thread: the pieces in order, each once it is lexed.
    bool judge() {
        Structure structure(text_, outline_);
        for (std::size_t k = 0;; ++k) {
            Piece* piece = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopped_ || (k < pieces_.size() && pieces_[k].lexed) ||
                           (closed_ && k >= pieces_.size());
                });
                if (stopped_)
                    return false;
                if (k >= pieces_.size())
                    return structure.is_whole();
                piece = &pieces_[k];
            }
            if (!piece->clean || !structure.take(*piece)) {
                stop();
                return false;
            }
            // Judged: its tokens are not needed any more.
            std::vector<std::uint32_t>().swap(piece->tokens);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                judged_ = k + 1;
            }
            changed_.notify_all();
        }
    }

    const char* text_;
    std::size_t length_;
    std::size_t window_; // pieces lexed ahead of the judge, at most
    Outline* outline_;
    std::size_t cut_ = 0;      // where the next piece starts; the reading thread's alone
    std::size_t searched_ = 0; // how far a line break was looked for in vain; the same
    bool abandoned_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_; // grows under the lock; a piece stays where it is
    std::size_t next_ = 0;     // the next piece to lex
    std::size_t judged_ = 0;   // the pieces judged
    bool closed_ = false;      // no piece is to come
    bool stopped_ = false;
    std::vector<std::future<void>> lexing_;
    std::future<bool> judging_;
};

namespace {

// As many lexing threads as the processor runs at once, up to eight.
std::size_t lexing_threads() {
    return std::min<std::size_t>(std::thread::hardware_concurrency(), 8);
}

} // namespace

bool StreamCheck::is_worthwhile(std::size_t size) {
    return size >= (std::size_t(1) << 20) && lexing_threads() >= 2;
}

StreamCheck::StreamCheck(const char* text, std::size_t expected, Outline* outline,
                         std::size_t pieces, bool on_threads)
    : outline_(outline) {
    // A thread for every 2 MiB, at least two: each costs its stack and room for its tokens, which
    // a smaller text does not repay.
    std::size_t workers = std::max<std::size_t>(expected >> 21, 2);
    workers = std::max<std::size_t>(std::min(workers, lexing_threads()), 1);
    // Several pieces for each thread, so that one slower than the others (sharing its core, say)
    // holds up the rest less, and none longer than 256 KiB, so that the pieces lexed ahead of the
    // judge hold few tokens.
    const std::size_t length =
        pieces > 0 ? expected / pieces
                   : std::clamp<std::size_t>(expected / (workers * 4), 1, std::size_t(1) << 18);
    work_ = std::make_unique<Work>(text, length, outline,
                                   !on_threads  ? 0
                                   : pieces > 0 ? std::min(workers, pieces)
                                                : workers);
}

StreamCheck::~StreamCheck() = default;

void StreamCheck::arrived(std::size_t size) {
    work_->arrived(size);
}

void StreamCheck::abandon() {
    work_->abandon();
}

std::optional<Fault> StreamCheck::finish(std::string_view text) {
    if (!text.empty() && work_->finish(text.size()))
        return std::nullopt;
    // Something is wrong in it, or it was not checked on the way: the one-thread check finds
    // what, and where, from the start.
    if (outline_ != nullptr)
        outline_->restart();
    if (auto fault = encoding_fault(text))
        return fault;
    return first_fault(text, outline_);
}

namespace {

// A text all in place, checked in pieces.
std::optional<Fault> check_whole_in_pieces(std::string_view text, Outline* outline,
                                           std::size_t pieces, bool on_threads) {
    StreamCheck checking(text.data(), text.size(), outline, pieces, on_threads);
    checking.arrived(text.size());
    return checking.finish(text);
}

} // namespace

std::optional<Fault> check(std::string_view text, Outline* outline) {
    // The encoding's faults come first, then a NUL, then the syntax's. A large text is checked in
    // pieces on several threads.
    if (StreamCheck::is_worthwhile(text.size()))
        return check_whole_in_pieces(text, outline, 0, true);
    if (auto fault = encoding_fault(text))
        return fault;
    return first_fault(text, outline);
}

std::optional<Fault> check_in_pieces(std::string_view text, std::size_t pieces, Outline* outline) {
    return check_whole_in_pieces(text, outline, std::max<std::size_t>(pieces, 1), false);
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
