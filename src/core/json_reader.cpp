#include "json_reader.h"

#include "byte_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hotkeys {
namespace {

// 1-based line and column (in characters) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view bytes, std::size_t offset) {
    if (offset > bytes.size())
        offset = bytes.size();
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// Offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or nothing when all of `bytes` is well formed.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
    const auto n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Skip plain ASCII eight bytes at a time.
        if (i + 8 <= n) {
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

// Number of bytes in the UTF-8 sequence that `lead` starts, or 0 when it starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// `text` without the bytes that are not part of well-formed UTF-8.
std::string whole_characters(std::string text) {
    std::size_t from = 0;
    while (const auto bad = find_invalid_utf8(std::string_view(text).substr(from))) {
        from += *bad;
        text.erase(from, 1);
    }
    return text;
}

// Well-formed UTF-8 `text` as quoted in a message: when it has more than `max_chars` characters,
// only its first and last characters around "...".
std::string shortened(std::string_view text, std::size_t max_chars = 40) {
    const auto starts_character = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    };
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        characters += starts_character(i);
    if (characters <= max_chars)
        return std::string(text);
    // The head ends where character number `half` starts; the tail is the last `half` characters.
    const std::size_t half = max_chars / 2;
    std::size_t head_end = 0;
    for (std::size_t seen = 0; seen <= half; ++head_end)
        seen += starts_character(head_end);
    --head_end;
    std::size_t tail_start = text.size();
    for (std::size_t seen = 0; seen < half;)
        seen += starts_character(--tail_start);
    return std::string(text.substr(0, head_end)) + "..." + std::string(text.substr(tail_start));
}

// Builds the document from parser events. It differs from the library's own builder in that it
// refuses integers too large for 64 bits (the library would round them to a double) and
// documents nested deeper than max_nesting_depth.
class DocumentBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    DocumentBuilder(Json& root, std::string_view text) : root_(root), text_(text) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t& text) {
        if (text.find_first_of(".eE") == string_t::npos) {
            message_ = "the number " + shortened(text) + " at " + current_path() +
                       " is an integer too large to be kept exactly";
            return false;
        }
        return add(Json(value));
    }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& /*value*/) { return false; }

    bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
    bool key(string_t& name) {
        // An existing key keeps its place; the value read next replaces the earlier one. The
        // object's own lookup goes through all its members, which would make reading an object
        // with many members take quadratic time, so a large object gets an index of its members.
        auto& members = stack_.back()->get_ref<Json::object_t&>();
        auto& index = member_index_.back();
        constexpr std::size_t indexed_from = 16; // members; fewer are simply searched
        if (index.empty() && members.size() >= indexed_from) {
            for (std::size_t i = 0; i < members.size(); ++i)
                index.emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
        }
        std::size_t position = members.size();
        if (index.empty()) {
            const auto found = members.find(name);
            position = static_cast<std::size_t>(found - members.begin());
        } else {
            position = index.try_emplace(name, members.size()).first->second;
        }
        if (position == members.size())
            members.emplace_back(name, Json());
        member_ = &(members.begin() + static_cast<std::ptrdiff_t>(position))->second;
        keys_.back() = name;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error) {
        error_position_ = position;
        // Drop the library's "[json.exception.parse_error.101] parse error at line L, column C: "
        // prefix; the caller reports the place in its own terms.
        std::string text = error.what();
        if (text.rfind("[json.exception.", 0) == 0) {
            const auto end = text.find("] ");
            if (end != std::string::npos)
                text.erase(0, end + 2);
        }
        if (text.rfind("parse error", 0) == 0) {
            const auto colon = text.find(": ");
            if (colon != std::string::npos)
                text.erase(0, colon + 2);
        }
        // The library quotes the bytes it read last, which may be very many or end inside a
        // character; quote whole characters, and only a few of them.
        const auto quoted = text.rfind('\'' + last_token + '\'');
        if (quoted != std::string::npos)
            text.replace(quoted + 1, last_token.size(), readable_token(last_token, position));
        // A byte order mark has been skipped already, so a text that still starts with the first
        // byte of one starts with another character that is not JSON.
        const std::string bom_error = "syntax error while parsing value - invalid BOM; must be "
                                      "0xEF 0xBB 0xBF if given";
        if (text.rfind(bom_error, 0) == 0)
            text.replace(0, bom_error.size(), "syntax error while parsing value - invalid literal");
        message_ = whole_characters(std::move(text));
        return false;
    }

    const std::string& message() const { return message_; }
    std::optional<std::size_t> error_position() const { return error_position_; }

private:
    // The token the parser stopped in, completed to whole characters from the text that follows
    // (`end` is the offset just past the token) and shortened.
    std::string readable_token(std::string token, std::size_t end) const {
        std::size_t lead = token.size();
        while (lead > 0 && token.size() - lead < 3 &&
               (static_cast<unsigned char>(token[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const std::size_t length = sequence_length(static_cast<unsigned char>(token[lead - 1]));
            const std::size_t have = token.size() - lead + 1;
            if (length > have && end <= text_.size())
                token += std::string(text_.substr(end, length - have));
        }
        return shortened(whole_characters(std::move(token)));
    }

    Json* place(Json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool add(Json&& value) { return place(std::move(value)) != nullptr; }

    bool open(Json&& container) {
        if (stack_.size() >= max_nesting_depth) {
            message_ = "arrays and objects are nested more than " +
                       std::to_string(max_nesting_depth) + " levels deep at " + current_path();
            return false;
        }
        stack_.push_back(place(std::move(container)));
        keys_.emplace_back();
        member_index_.emplace_back();
        return true;
    }
    bool close() {
        stack_.pop_back();
        keys_.pop_back();
        member_index_.pop_back();
        return true;
    }

    // Where the value being read sits, as in `"modes"[2]."name"`; a deep place shows its outer and
    // inner levels only.
    std::string current_path() const {
        std::vector<std::string> levels;
        for (std::size_t level = 0; level < stack_.size(); ++level) {
            const Json& container = *stack_[level];
            if (container.is_array()) {
                const bool innermost = level + 1 == stack_.size();
                const auto index = innermost ? container.size() : container.size() - 1;
                levels.push_back("[" + std::to_string(index) + "]");
            } else {
                levels.push_back('"' + shortened(keys_[level]) + '"');
            }
        }
        if (levels.empty())
            return "the top level";
        constexpr std::size_t shown = 3; // levels shown at each end of a deep place
        if (levels.size() > 2 * shown + 1) {
            levels.erase(levels.begin() + shown, levels.end() - shown);
            levels.insert(levels.begin() + shown, "...");
        }
        std::string path;
        for (std::size_t level = 0; level < levels.size(); ++level) {
            if (level > 0 && levels[level][0] == '"' && levels[level - 1] != "...")
                path += '.';
            path += levels[level];
        }
        return path;
    }

    Json& root_;
    std::string_view text_;
    std::vector<Json*> stack_;
    std::vector<std::string> keys_;
    // For each open object, the position of each of its members.
    std::vector<std::unordered_map<std::string, std::size_t>> member_index_;
    Json* member_ = nullptr;
    std::string message_;
    std::optional<std::size_t> error_position_;
};

// Position of the first quote, backslash or control character at or after `p`, or `end`. Looks
// at eight bytes at a time: the long prompts of a configuration are mostly plain text.
const char* find_string_special(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        // A byte of `quote` or `backslash` is zero where the byte is that character; a byte of
        // the last term has its high bit set where the byte is below 0x20.
        const std::uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                    ((word - ones * 0x20) & ~word);
        if ((found & highs) != 0)
            return p + first_marked_byte(found & highs);
        p += 8;
    }
    while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return p;
}

// The value of each byte as a hexadecimal digit, or -1.
constexpr struct HexValues {
    signed char value[256];
    constexpr HexValues() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
    }
    constexpr int operator[](unsigned char c) const { return value[c]; }
} hex_values;

// Reads the common case, well-formed JSON, several times faster than the library's parser (which
// copies every token into a buffer of its own and grows objects member by member). It builds the
// same document the library's parser and DocumentBuilder build together. It does not report
// errors: on anything it does not read itself (any error, a byte order mark, a member repeated
// in one object, an integer beyond 64 bits, a number that is not a finite, normal double, nesting
// deeper than max_nesting_depth) it gives up, and read_json reads the text with the library
// instead, so that every message and document stays as the library gives them.
class FastReader {
public:
    explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool read(Json& document) {
        skip_space();
        if (!value(document, 0))
            return false;
        skip_space();
        return p_ == end_;
    }

private:
    using Member = std::pair<std::string, Json>;

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool consume(char c) {
        skip_space();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // `depth` is the number of arrays and objects around the value.
    bool value(Json& out, std::size_t depth) {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default:
            return number(out);
        }
    }

    bool object(Json& out, std::size_t depth) {
        if (depth >= max_nesting_depth)
            return false;
        ++p_;
        while (pending_.size() <= depth)
            pending_.emplace_back();
        // Members are gathered first and moved into the object once their number is known: a
        // growing object would copy its members, since their keys are const.
        std::vector<Member>& members = pending_[depth];
        members.clear();
        skip_space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
        } else {
            do {
                skip_space();
                if (p_ == end_ || *p_ != '"')
                    return false;
                members.emplace_back();
                if (!string(members.back().first) || !consume(':'))
                    return false;
                skip_space();
                if (!value(members.back().second, depth + 1))
                    return false;
            } while (consume(','));
            if (p_ == end_ || *p_ != '}')
                return false;
            ++p_;
        }
        if (has_repeated_key(members))
            return false;
        out = Json::object();
        auto& object = out.get_ref<Json::object_t&>();
        object.reserve(members.size());
        for (auto& member : members)
            object.emplace_back(std::move(member.first), std::move(member.second));
        members.clear();
        return true;
    }

    static bool has_repeated_key(const std::vector<Member>& members) {
        const std::size_t n = members.size();
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t k = 0; k < i; ++k)
                    if (members[i].first == members[k].first)
                        return true;
            return false;
        }
        std::vector<std::string_view> keys;
        keys.reserve(n);
        for (const auto& member : members)
            keys.emplace_back(member.first);
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    }

    bool array(Json& out, std::size_t depth) {
        if (depth >= max_nesting_depth)
            return false;
        ++p_;
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        skip_space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        do {
            skip_space();
            elements.emplace_back();
            if (!value(elements.back(), depth + 1))
                return false;
        } while (consume(','));
        if (p_ == end_ || *p_ != ']')
            return false;
        ++p_;
        return true;
    }

    // The four hexadecimal digits of a "\u" escape.
    bool code_unit(std::uint32_t& unit) {
        if (end_ - p_ < 4)
            return false;
        const auto digit = [](char c) { return hex_values[static_cast<unsigned char>(c)]; };
        const int a = digit(p_[0]), b = digit(p_[1]), c = digit(p_[2]), d = digit(p_[3]);
        if ((a | b | c | d) < 0)
            return false;
        unit = static_cast<std::uint32_t>((a << 12) | (b << 8) | (c << 4) | d);
        p_ += 4;
        return true;
    }

    // Writes `cp` in UTF-8 at `out`; returns the number of bytes, at most four.
    static std::size_t put_utf8(char* out, std::uint32_t cp) {
        if (cp < 0x80) {
            out[0] = static_cast<char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = static_cast<char>(0xC0 | (cp >> 6));
            out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }

    // Room for `n` more bytes after the first `used` of the scratch buffer.
    char* room(std::size_t used, std::size_t n) {
        if (scratch_.size() < used + n)
            scratch_.resize(std::max(scratch_.size() * 2, used + n));
        return scratch_.data() + used;
    }

    // A string from its opening quote. The whole text is known to be well-formed UTF-8, so
    // bytes beyond ASCII are copied as they are.
    bool string(std::string& out) {
        const char* start = ++p_;
        p_ = find_string_special(p_, end_);
        if (p_ == end_)
            return false;
        if (*p_ == '"') {
            out.assign(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return true;
        }
        // Escapes follow: the text is put together in the scratch buffer and copied out once.
        std::size_t used = static_cast<std::size_t>(p_ - start);
        std::memcpy(room(0, used), start, used);
        for (;;) {
            if (*p_ != '\\' || end_ - p_ < 2)
                return false; // a control character, which must be escaped, or an early end
            ++p_;
            char* to = room(used, 4);
            switch (*p_++) {
            case '"':
            case '\\':
            case '/':
                *to = p_[-1];
                ++used;
                break;
            case 'b':
                *to = '\b';
                ++used;
                break;
            case 'f':
                *to = '\f';
                ++used;
                break;
            case 'n':
                *to = '\n';
                ++used;
                break;
            case 'r':
                *to = '\r';
                ++used;
                break;
            case 't':
                *to = '\t';
                ++used;
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!code_unit(cp))
                    return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return false;
                    p_ += 2;
                    if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                used += put_utf8(to, cp);
                break;
            }
            default:
                return false;
            }
            const char* run = p_;
            p_ = find_string_special(p_, end_);
            const auto length = static_cast<std::size_t>(p_ - run);
            std::memcpy(room(used, length), run, length);
            used += length;
            if (p_ == end_)
                return false;
            if (*p_ == '"') {
                ++p_;
                out.assign(scratch_.data(), used);
                return true;
            }
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // A number as the library keeps it: an integer without sign as unsigned, one with a sign as
    // signed, anything with a fraction or exponent as a double.
    bool number(Json& out) {
        const char* start = p_;
        if (*p_ == '-')
            ++p_;
        if (p_ == end_ || !is_digit(*p_))
            return false;
        bool zero = true;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && is_digit(*p_))
                ++p_;
            zero = false;
        }
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || !is_digit(*p_))
                return false;
            for (; p_ != end_ && is_digit(*p_); ++p_) {
                if (*p_ != '0')
                    zero = false;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !is_digit(*p_))
                return false;
            while (p_ != end_ && is_digit(*p_))
                ++p_;
        }
        if (integer) {
            if (*start == '-') {
                Json::number_integer_t value = 0;
                const auto [end, error] = std::from_chars(start, p_, value);
                if (error != std::errc() || end != p_)
                    return false;
                out = value;
            } else {
                Json::number_unsigned_t value = 0;
                const auto [end, error] = std::from_chars(start, p_, value);
                if (error != std::errc() || end != p_)
                    return false;
                out = value;
            }
            return true;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p_, value);
        // Results out of range, or so small that they lose digits, are left to the library.
        if (error != std::errc() || end != p_ || !std::isfinite(value) || (value == 0 && !zero) ||
            std::fpclassify(value) == FP_SUBNORMAL)
            return false;
        out = value;
        return true;
    }

    const char* p_;
    const char* end_;
    // Members of the object being read at each depth; kept to reuse their storage.
    std::deque<std::vector<Member>> pending_;
    // Where strings with escapes are put together.
    std::string scratch_;
};
} // namespace

ReadResult read_json(std::string_view bytes) {
    ReadResult result;
    // Lines and columns are counted in the text after the byte order mark, as editors show it.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    const std::size_t skipped = bytes.substr(0, bom.size()) == bom ? bom.size() : 0;
    const auto text = bytes.substr(skipped);

    if (const auto bad = find_invalid_utf8(text)) {
        result.message = "the text is not valid UTF-8";
        std::tie(result.line, result.column) = line_and_column(text, *bad);
        return result;
    }
    // The parser takes a NUL byte for the end of the text and would ignore everything after it.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        result.message = "the text holds a NUL character, which must be written as \\u0000 "
                         "inside a string and cannot stand anywhere else";
        std::tie(result.line, result.column) = line_and_column(text, nul);
        return result;
    }

    // Well-formed texts are read by the fast reader; the library reads, or refuses with its
    // message, whatever that one leaves (a second byte order mark among them).
    {
        Json fast;
        if (FastReader(text).read(fast)) {
            result.ok = true;
            result.document = std::move(fast);
            return result;
        }
    }

    // The parser skips one byte order mark itself; given the text after it, it would skip a
    // second one.
    Json document;
    DocumentBuilder builder(document, bytes);
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
        result.message = builder.message();
        if (const auto position = builder.error_position()) {
            // The parser reports how many bytes it consumed; the offending one is the last, or the
            // character it is part of.
            auto offset = *position > skipped ? *position - skipped - 1 : 0;
            while (offset > 0 && offset < text.size() &&
                   (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
                --offset;
            std::tie(result.line, result.column) = line_and_column(text, offset);
        }
        return result;
    }
    result.ok = true;
    result.document = std::move(document);
    return result;
}

} // namespace hotkeys
