#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hotkeys {

// Walks JSON text that has been checked already (JsonSyntax::check() found no fault in it):
// nothing here looks for faults again. Offsets are in bytes from the start of `text`; a value's
// offset is that of its first character.
namespace JsonText {

// The offset of the first character at or after `at` that is not white space.
std::size_t skip_space(std::string_view text, std::size_t at);
// The offset just past the string whose opening quote is at `at`.
std::size_t skip_string(std::string_view text, std::size_t at);
// The characters of the string at `at` as the text spells them, between its quotes, and in
// `escaped` whether an escape stands among them. Quick for short strings, such as member names.
std::string_view spelled_string(std::string_view text, std::size_t at, bool& escaped);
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
// that two strings differing there still differ. to_qstring() (utf8_text.h) shows them as that
// surrogate, where QString::fromUtf8 would give a U+FFFD for each byte.
std::string decode_string(std::string_view text, std::size_t at);
// The same into `out`, which keeps its room: a walk over many strings allocates once.
void decode_string_into(std::string_view text, std::size_t at, std::string& out);
// Whether the string at `at` holds no escape, so that its characters stand in the text as they are.
bool is_plain_string(std::string_view text, std::size_t at);

// Whether the member names at `a` and `b` name the same member, however each is spelled.
bool same_name(std::string_view text, std::size_t a, std::size_t b);

// A member named more than once in one object counts once, at its first place with its last
// value, as Python reads it. Of `members` from `from` on (one object's, in text order, each with
// the offset of its name in `text` as `key`), the later ones of a name go and the first one's
// `value`, whatever the caller keeps there, becomes the last one's. Returns whether any went.
template <typename Member>
bool keep_first_place_last_value(std::string_view text, std::vector<Member>& members,
                                 std::size_t from = 0);

// The kind of the value at `at` for messages: "an object", "an array", "a string", "a number",
// "a boolean" or "null".
std::string kind_at(std::string_view text, std::size_t at);

// Whether the number `token` lies beyond a double's range (not merely too close to zero for one).
bool is_beyond_double(std::string_view token);

template <typename Member>
bool keep_first_place_last_value(std::string_view text, std::vector<Member>& members,
                                 std::size_t from) {
    const std::size_t count = members.size() - from;
    if (count < 2)
        return false;
    // For each member, the place it is kept at: its own, or a first namesake's (`gone` for the
    // later ones). Few members are compared pairwise; many are looked up by their decoded names.
    constexpr std::size_t gone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> place;
    const auto keep_at = [&](std::size_t i, std::size_t first) {
        if (place.empty()) {
            place.resize(count);
            for (std::size_t k = 0; k < count; ++k)
                place[k] = k;
        }
        members[from + first].value = std::move(members[from + i].value);
        place[i] = gone;
    };
    if (count <= 16) {
        // Each name as the text spells it, found once: most names differ there already.
        std::string_view spelled[16];
        bool escaped = false;
        for (std::size_t i = 0; i < count; ++i) {
            bool escapes = false;
            spelled[i] = spelled_string(text, members[from + i].key, escapes);
            escaped = escaped || escapes;
        }
        for (std::size_t i = 1; i < count; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if ((place.empty() || place[j] != gone) &&
                    (spelled[i] == spelled[j] ||
                     (escaped && same_name(text, members[from + j].key, members[from + i].key)))) {
                    keep_at(i, j);
                    break;
                }
            }
        }
    } else {
        std::unordered_map<std::string, std::size_t> first_with;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [found, first] =
                first_with.emplace(decode_string(text, members[from + i].key), i);
            if (!first)
                keep_at(i, found->second);
        }
    }
    if (place.empty())
        return false;
    std::size_t kept = from;
    for (std::size_t i = 0; i < count; ++i) {
        if (place[i] != gone) {
            if (kept != from + i)
                members[kept] = std::move(members[from + i]);
            ++kept;
        }
    }
    members.resize(kept);
    return true;
}

} // namespace JsonText
} // namespace hotkeys
