#include "json/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace hotkeys {

Utf8Char decode_last_utf8(std::string_view text, Utf8Surrogates surrogates) {
    // The last character starts at the last byte that is no continuation byte, at most three
    // bytes before the end; where its decoding stops short of the end, the last byte is a stray
    // continuation byte of its own.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const Utf8Char last = decode_utf8(text, start, surrogates);
    return start + last.length == text.size() ? last : Utf8Char{0xFFFD, 1, false};
}

QString to_qstring(std::string_view text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char c = decode_utf8(text, i, Utf8Surrogates::kept);
        i += c.length;
        if (c.code >= 0x10000) {
            out += QChar(QChar::highSurrogate(c.code));
            out += QChar(QChar::lowSurrogate(c.code));
        } else {
            // A surrogate on its own becomes that UTF-16 unit, which QString holds as it is.
            out += QChar(static_cast<char16_t>(c.code));
        }
    }
    return out;
}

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
            std::memcpy(&word, bytes + at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const Utf8Char c = decode_utf8(text, at);
        if (!c.well_formed)
            return at;
        at += c.length;
    }
    return size;
}

std::string from_qstring(const QString& text) {
    std::string out;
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
