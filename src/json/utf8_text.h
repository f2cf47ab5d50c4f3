#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace hotkeys {

// One character of UTF-8 text as decode_utf8() reads it.
struct Utf8Char {
    char32_t code = 0;       // the code point; U+FFFD where the bytes are ill-formed
    std::size_t length = 0;  // the bytes it takes: 1 to 4, never beyond the text's end
    bool well_formed = true; // false where `code` stands in for ill-formed bytes
};

// What decode_utf8() makes of the three bytes UTF-8 would give a surrogate (ED A0 80 to ED BF BF).
// Ill-formed bytes are the same either way: only the three bytes of a surrogate, whole, differ.
enum class Utf8Surrogates {
    refused, // ill-formed, as Python's decoder has them: what a file's text must not hold
    kept,    // that surrogate: the document's own form of a lone one from a \u escape
};

// The character that starts at `at` (< text.size()). Well-formed UTF-8 has no overlong form, no
// encoded surrogate (unless `kept`), nothing beyond U+10FFFF, and no sequence cut short. Where
// the bytes at `at` are not well-formed, the character is U+FFFD over their maximal subpart: the
// longest start of a well-formed sequence there, or the one byte where none starts (a stray
// continuation byte, C0, C1, F5 to FF). So each ill-formed stretch gives as many U+FFFD as
// Python's bytes.decode("utf-8", errors="replace"), the Unicode standard's recommended practice.
// A character takes no byte outside 80 to BF but its first: every other byte starts one.
inline Utf8Char decode_utf8(std::string_view text, std::size_t at,
                            Utf8Surrogates surrogates = Utf8Surrogates::refused) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1, true};
    // The bytes after the lead, and the range of the first of them, which rules out overlong
    // forms, surrogates and code points beyond U+10FFFF.
    std::size_t more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
            // A surrogate's three bytes, whole, are that surrogate; cut short, they are as
            // ill-formed as they are where surrogates are refused.
            if (surrogates == Utf8Surrogates::kept && at + 2 < text.size() &&
                byte(at + 1) >= 0xA0 && byte(at + 1) <= 0xBF && (byte(at + 2) & 0xC0) == 0x80)
                return {0xD000 | (char32_t(byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F), 3,
                        true};
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    if (at + 1 >= text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return {0xFFFD, 1, false};
    char32_t code = lead & (0x3F >> more);
    for (std::size_t k = 1; k <= more; ++k) {
        if (at + k >= text.size() || (byte(at + k) & 0xC0) != 0x80)
            return {0xFFFD, k, false};
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    return {code, more + 1, true};
}

// The last character of `text` (not empty) as decode_utf8() reads it from the start.
Utf8Char decode_last_utf8(std::string_view text,
                          Utf8Surrogates surrogates = Utf8Surrogates::refused);

// Text of the document (UTF-8) as Qt shows it, and the text of Qt's widgets as the document keeps
// it. Each character stays what it is both ways, also where Qt's own conversions would change it:
// a surrogate without its other half (which JSON's \u escapes allow, and the document keeps as the
// three bytes UTF-8 would give it) stays that surrogate, and a leading U+FEFF stays too. Bytes that
// are no part of UTF-8, which checked text never holds, show as decode_utf8()'s U+FFFD.
QString to_qstring(std::string_view text);
std::string from_qstring(const QString& text);

// Appends the UTF-8 bytes of `code`; a surrogate gets the three bytes UTF-8 would give it.
void append_utf8(std::string& out, char32_t code);

// Offset of the first byte of `text` that starts no well-formed UTF-8 character (decode_utf8()
// with surrogates refused), or text.size() when there is none: the offset at which Python's
// strict decoder stops.
std::size_t first_invalid_utf8(std::string_view text);

} // namespace hotkeys
