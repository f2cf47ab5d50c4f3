#include "json_reader.h"

#include <optional>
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

    explicit DocumentBuilder(Json& root) : root_(root) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t& text) {
        if (text.find_first_of(".eE") == string_t::npos) {
            message_ = "the number " + text + " at " + current_path() +
                       " is an integer too large to be kept exactly";
            return false;
        }
        return add(Json(value));
    }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& /*value*/) { return false; }

    bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
    bool key(string_t& name) {
        // An existing key keeps its place; the value read next replaces the earlier one.
        member_ = &(*stack_.back())[name];
        keys_.back() = name;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) {
        error_position_ = position;
        // Drop the library's "[json.exception...] parse error at line L, column C: " prefix;
        // the caller reports the place in its own terms.
        std::string text = error.what();
        const auto column = text.find("column");
        const auto colon = text.find(": ", column == std::string::npos ? 0 : column);
        message_ = colon == std::string::npos ? text : text.substr(colon + 2);
        return false;
    }

    const std::string& message() const { return message_; }
    std::optional<std::size_t> error_position() const { return error_position_; }

private:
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
        return true;
    }
    bool close() {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }

    // Where the value being read sits, as in `modes[2].name`.
    std::string current_path() const {
        std::string path;
        for (std::size_t level = 0; level < stack_.size(); ++level) {
            const Json& container = *stack_[level];
            if (container.is_array()) {
                const bool innermost = level + 1 == stack_.size();
                const auto index = innermost ? container.size() : container.size() - 1;
                path += "[" + std::to_string(index) + "]";
            } else {
                if (!path.empty())
                    path += '.';
                path += '"' + keys_[level] + '"';
            }
        }
        return path.empty() ? "the top level" : path;
    }

    Json& root_;
    std::vector<Json*> stack_;
    std::vector<std::string> keys_;
    Json* member_ = nullptr;
    std::string message_;
    std::optional<std::size_t> error_position_;
};

} // namespace

ReadResult read_json(std::string_view bytes) {
    ReadResult result;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    std::size_t skipped = 0;
    if (bytes.substr(0, bom.size()) == bom)
        skipped = bom.size();
    const auto text = bytes.substr(skipped);

    if (const auto bad = find_invalid_utf8(text)) {
        result.message = "the text is not valid UTF-8";
        std::tie(result.line, result.column) = line_and_column(bytes, skipped + *bad);
        return result;
    }

    Json document;
    DocumentBuilder builder(document);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        result.message = builder.message();
        if (const auto position = builder.error_position()) {
            // The parser reports how many bytes it consumed; the offending one is the last.
            const auto offset = *position > 0 ? *position - 1 : 0;
            std::tie(result.line, result.column) = line_and_column(bytes, skipped + offset);
        }
        return result;
    }
    result.ok = true;
    result.document = std::move(document);
    return result;
}

} // namespace hotkeys
