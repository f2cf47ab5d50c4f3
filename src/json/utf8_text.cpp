/*
 * Converts between UTF-8 bytes and Qt's UTF-16 strings, and finds where a byte string stops being
 * valid UTF-8. The two conversions let a surrogate without its partner through, as three bytes on
 * one side and a single unit on the other, while the validity check rejects those three bytes.
 * Bytes that form no character become U+FFFD on the way into a QString, so nothing here reports
 * failure except through the offset the check returns. No state is kept between calls.
 */
#include "json/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace hotkeys {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

QString to_qstring(std::string_view text) {
    QString out;
    // Enough for the whole result: no byte yields more than one UTF-16 unit, and four bytes yield
    // at most two.
    out.reserve(static_cast<qsizetype>(text.size()));
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += QChar(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                  : 0;
        // Counts the lead byte and the continuation bytes actually present, stopping at the text's
        // end, so the decoding loop further down reads only bytes known to exist.
        std::size_t k = 1;
        while (k < length && i + k < text.size() &&
               is_continuation(static_cast<unsigned char>(text[i + k])))
            ++k;
        if (length == 0 || k < length) {
            out += QChar(QChar::ReplacementCharacter);
            i += length == 0 ? 1 : k;
            continue;
        }
        // The mask drops the length marker from the lead byte. For E2 82 AC, 0xE2 & 0x0F leaves 2,
        // and the two steps give 0x82 and then 0x20AC.
        char32_t code = lead & (0x7F >> length);
        for (k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // Two-byte forms need no check for overlong spelling, since leads start at C2, whose
        // lowest code is 0x80.
        if (code > 0x10FFFF || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            // A surrogate on its own becomes that UTF-16 unit, which QString holds as it is.
            out += QChar(static_cast<char16_t>(code));
        }
    }
    return out;
}

// The range is not checked, so callers must pass at most U+10FFFF. U+D800 comes out as ED A0 80.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::size_t first_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        // Most of a settings file is ASCII: eight bytes at a time where none has its high bit.
        if (size - at >= 8) {
            std::uint64_t word;
            // Copying avoids an unaligned read, and the mask tests every byte alike, whatever the
            // byte order.
            std::memcpy(&word, bytes + at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The length the lead byte gives, and the range of the byte after it, which rules out
        // overlong forms, surrogates and code points beyond U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return at;
        }
        // The length test comes first, so that the byte after the lead is read only when it
        // exists.
        if (size - at < length || bytes[at + 1] < low || bytes[at + 1] > high)
            return at;
        for (std::size_t k = 2; k < length; ++k) {
            if (!is_continuation(bytes[at + k]))
                return at;
        }
        at += length;
    }
    return size;
}

std::string from_qstring(const QString& text) {
    std::string out;
    // A lower bound: each unit takes at least one byte, and text beyond ASCII makes the string
    // grow.
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            append_utf8(out, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
            continue;
        }
        // A surrogate without its other half is kept as the three bytes UTF-8 would give it.
        append_utf8(out, unit);
    }
    return out;
}

} // namespace hotkeys
