#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hotkeys {

// Walks JSON text that has been checked already (JsonSyntax::first_fault found no fault in it):
// nothing here looks for faults again. Offsets are in bytes from the start of `text`; a value's
// offset is that of its first character.
namespace JsonText {

// Offset of the first byte of `bytes` that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or nothing when all of it is well formed. This one works
// on any bytes.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

bool is_space(char c);
// The offset of the first character at or after `at` that is not white space.
std::size_t skip_space(std::string_view text, std::size_t at);
// The offset just past the string whose opening quote is at `at`.
std::size_t skip_string(std::string_view text, std::size_t at);
// The offset just past the value at `at`, however deeply nested.
std::size_t skip_value(std::string_view text, std::size_t at);
// The offset just past the number or word (true, NaN, -Infinity...) at `at`.
std::size_t skip_word(std::string_view text, std::size_t at);

// Calls `member(key, value)` with the offsets of each member's name (its opening quote) and
// value, in text order, for the object whose '{' is at `at`; returns the offset past its '}'.
template <typename Member>
std::size_t for_each_member(std::string_view text, std::size_t at, Member&& member) {
    at = skip_space(text, at + 1);
    if (text[at] == '}')
        return at + 1;
    while (true) {
        const std::size_t key = at;
        at = skip_space(text, skip_string(text, key));
        const std::size_t value = skip_space(text, at + 1); // past the colon
        at = skip_space(text, member(key, value));
        if (text[at] == '}')
            return at + 1;
        at = skip_space(text, at + 1); // past the comma
    }
}

// Calls `element(value)` with the offset of each element of the array whose '[' is at `at`;
// `element` returns the offset past the element. Returns the offset past the ']'.
template <typename Element>
std::size_t for_each_element(std::string_view text, std::size_t at, Element&& element) {
    at = skip_space(text, at + 1);
    if (text[at] == ']')
        return at + 1;
    while (true) {
        at = skip_space(text, element(at));
        if (text[at] == ']')
            return at + 1;
        at = skip_space(text, at + 1);
    }
}

// The string at `at` as UTF-8. An escaped surrogate without its other half (which JSON allows
// and Python keeps) is encoded as its own three bytes, as UTF-8 encodes other code points: so
// that two strings differing there still differ. Qt shows such bytes as U+FFFD.
std::string decode_string(std::string_view text, std::size_t at);
// Whether the string at `at` holds no escape, so that its characters stand in the text as they are.
bool is_plain_string(std::string_view text, std::size_t at);

// The kind of the value at `at` for messages: "an object", "an array", "a string", "a number",
// "a boolean" or "null".
std::string kind_at(std::string_view text, std::size_t at);

// Whether the number `token` lies beyond a double's range (not merely too close to zero for one).
bool is_beyond_double(std::string_view token);

} // namespace JsonText
} // namespace hotkeys
