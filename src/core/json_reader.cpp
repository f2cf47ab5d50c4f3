#include "json_reader.h"

#include "json_syntax.h"

#include <simdjson.h>

#include <cstdint>
#include <cstdio>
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
    const auto place = JsonSyntax::place_of(bytes, offset);
    return {place.line, place.column};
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

// Builds the document from simdjson's reading of a text, as the library's parser and
// DocumentBuilder would build it from the same text: members in file order, a repeated member in
// the place of its first appearance with its last value, an integer written with a minus sign as
// signed and one without as unsigned. Gives up where simdjson's reading does not tell how the
// library reads the text: that is an integer zero, which simdjson reads alike whether written
// "0" or "-0". Doubles are taken as they are: simdjson rounds them exactly as strtod does, the
// library's conversion, also where they underflow to a subnormal or to zero.
class Conversion {
public:
    explicit Conversion(std::string_view text) : text_(text) {}

    // `depth` is the number of arrays and objects around the value.
    bool convert(simdjson::dom::element element, Json& out, std::size_t depth = 0) {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::OBJECT:
            return object(element.get_object().value_unsafe(), out, depth);
        case Type::ARRAY: {
            const auto array = element.get_array().value_unsafe();
            out = Json::array();
            auto& elements = out.get_ref<Json::array_t&>();
            elements.reserve(array.size());
            for (const auto item : array) {
                elements.emplace_back();
                if (!convert(item, elements.back(), depth + 1))
                    return false;
            }
            return true;
        }
        case Type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return true;
        case Type::INT64: {
            const std::int64_t value = element.get_int64().value_unsafe();
            if (value < 0)
                out = Json::number_integer_t{value};
            else if (value > 0 || !may_hold_negative_zero())
                out = static_cast<Json::number_unsigned_t>(value);
            else
                return false;
            return true;
        }
        case Type::UINT64:
            out = Json::number_unsigned_t{element.get_uint64().value_unsafe()};
            return true;
        case Type::DOUBLE:
            out = Json::number_float_t{element.get_double().value_unsafe()};
            return true;
        case Type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case Type::NULL_VALUE:
            out = nullptr;
            return true;
        }
        return false;
    }

private:
    // `depth` is the number of arrays and objects around the object.
    bool object(simdjson::dom::object object, Json& out, std::size_t depth) {
        // The members are gathered first, in storage kept for each depth, and moved into the
        // object once converted: allocated after its members, the object frees several times
        // faster with the document than one allocated before them.
        if (pending_.size() <= depth)
            pending_.resize(depth + 1);
        auto& members = pending_[depth];
        members.clear();
        // A repeated member is looked for among the earlier ones; a large object indexes them,
        // so that reading it takes time linear in its size.
        constexpr std::size_t indexed_from = 16; // members; fewer are simply searched
        std::unordered_map<std::string_view, std::size_t> index;
        if (object.size() >= indexed_from)
            index.reserve(object.size());
        for (const auto field : object) {
            Json* value = nullptr;
            if (object.size() >= indexed_from) {
                const auto [found, added] = index.try_emplace(field.key, members.size());
                if (!added)
                    value = &members[found->second].second;
            } else {
                for (auto& member : members) {
                    if (member.first == field.key) {
                        value = &member.second;
                        break;
                    }
                }
            }
            if (value == nullptr)
                value = &members.emplace_back(std::string(field.key), Json()).second;
            if (!convert(field.value, *value, depth + 1))
                return false;
        }
        out = Json::object();
        auto& target = out.get_ref<Json::object_t&>();
        // Reserved whole, the members never move: a growing object would copy them all, as their
        // keys are const.
        target.reserve(members.size());
        for (auto& member : members)
            target.emplace_back(std::move(member.first), std::move(member.second));
        members.clear();
        return true;
    }

    // Whether the text may hold the integer -0: "-0" followed by what may follow a number.
    // Looked for once, and only when the document holds an integer zero; a string that holds
    // such characters merely sends the text to the library.
    bool may_hold_negative_zero() {
        if (!negative_zero_) {
            negative_zero_ = false;
            for (auto at = text_.find("-0"); at != std::string_view::npos;
                 at = text_.find("-0", at + 2)) {
                const auto next = at + 2;
                if (next == text_.size() ||
                    std::string_view(" \t\n\r,]}").find(text_[next]) != std::string_view::npos) {
                    negative_zero_ = true;
                    break;
                }
            }
        }
        return *negative_zero_;
    }

    std::string_view text_;
    std::optional<bool> negative_zero_;
    // Members of the object being converted at each depth.
    std::deque<std::vector<std::pair<std::string, Json>>> pending_;
};

// The document simdjson reads from `text` (the bytes after a byte order mark), or nothing where
// it refuses the text or where its reading might differ from the library's (see Conversion).
// `padded`: at least read_padding readable bytes follow the text.
std::optional<Json> read_with_simdjson(std::string_view text, bool padded) {
    // A second byte order mark is the library's to refuse (simdjson 3.0.1 refuses one too, but
    // a version that skips one would read the rest).
    if (byte_order_mark_length(text) != 0)
        return std::nullopt;
    // simdjson refuses nesting deeper than the library path allows, which also bounds the
    // conversion's recursion.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.allocate(text.size(), max_nesting_depth) != simdjson::SUCCESS ||
        parser.parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    Json document;
    if (!Conversion(text).convert(root, document))
        return std::nullopt;
    return document;
}

static_assert(read_padding >= simdjson::SIMDJSON_PADDING, "simdjson reads that far past a text");

// read_json, for a text with or without padding after it.
ReadResult read_json_from(std::string_view bytes, bool padded) {
    if (auto document = read_with_simdjson(bytes.substr(byte_order_mark_length(bytes)), padded)) {
        ReadResult result;
        result.ok = true;
        result.document = std::move(*document);
        return result;
    }
    return read_json_with_library(bytes);
}

} // namespace

std::size_t byte_order_mark_length(std::string_view bytes) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return bytes.substr(0, bom.size()) == bom ? bom.size() : 0;
}

ReadResult read_json(std::string_view bytes) {
    return read_json_from(bytes, false);
}

ReadResult read_json_padded(std::string_view bytes) {
    return read_json_from(bytes, true);
}

ReadResult read_json_with_library(std::string_view bytes) {
    ReadResult result;
    // Lines and columns are counted in the text after the byte order mark, as editors show it.
    const std::size_t skipped = byte_order_mark_length(bytes);
    const auto text = bytes.substr(skipped);

    if (const auto bad = find_invalid_utf8(text)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[*bad]));
        result.message = std::string("the text is not valid UTF-8 here (the byte ") + byte +
                         "); save the file as UTF-8";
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

    // The parser skips one byte order mark itself; given the text after it, it would skip a
    // second one.
    Json document;
    DocumentBuilder builder(document, bytes);
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
        // The parser's own words name the end of the token it stopped in, in its terms; the
        // scanner names the token's start in plain words. It refuses what the builder refuses
        // too (integers beyond 64 bits, deep nesting), so it finds the same first fault.
        if (const auto fault = JsonSyntax::first_fault(text)) {
            result.message = fault->message;
            std::tie(result.line, result.column) = line_and_column(text, fault->offset);
            return result;
        }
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
