#pragma once

// The promise the reader and writer make for any bytes at all, checked by the fuzz target and by
// the test that replays the inputs it once failed on.

#include "json_reader.h"
#include "json_syntax.h"
#include "json_writer.h"

#include <cmath>
#include <string>
#include <string_view>

namespace hotkeys::fuzzing {

// Longest refusal message allowed, in characters: it is shown to the user in a dialog, so it has
// to stay short whatever the input holds.
constexpr std::size_t max_message_characters = 500;

inline bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Whether `a` and `b` are the same document to the letter: the same kinds of value (signed or
// unsigned integer among them), members in the same order, doubles bit for bit.
inline bool identical(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k) {
            if (i.key() != k.key() || !identical(i.value(), k.value()))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!identical(a[i], b[i]))
                return false;
        }
        return true;
    }
    if (a.is_number_float())
        return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

// Reads `bytes`. read_json, read_json_padded (with bytes after the text) and
// read_json_with_library must give the same outcome. A refusal must
// come with a short, readable message and a place inside the text; an accepted document must be
// the one the library's own reader sees, must not take text after it, and must be written as pure
// ASCII that reads back to the same document and is written again to the same bytes, with either
// kind of line break. Returns what went wrong, or an empty string.
inline std::string check_round_trip(std::string_view bytes) {
    const ReadResult read = read_json(bytes);
    // simdjson reads first; the library alone gives the same outcome, message and place included.
    const ReadResult by_library = read_json_with_library(bytes);
    if (read.ok != by_library.ok || read.message != by_library.message ||
        read.line != by_library.line || read.column != by_library.column ||
        !identical(read.document, by_library.document))
        return "read otherwise than by the library alone";
    // The program reads files with room after the text, which the reader may read through: bytes
    // there that are not zero must change nothing.
    std::string padded(bytes);
    padded.append(read_padding, '}');
    const ReadResult read_padded =
        read_json_padded(std::string_view(padded.data(), bytes.size()));
    if (read_padded.ok != read.ok || read_padded.message != read.message ||
        read_padded.line != read.line || read_padded.column != read.column ||
        !identical(read_padded.document, read.document))
        return "read otherwise with bytes after the text";
    // The scanner that words refusals finds a fault exactly in the texts the reader refuses,
    // among those it is given (UTF-8 without NUL bytes, after a byte order mark).
    const bool scanned = read.ok || (read.message.rfind("the text is not valid UTF-8", 0) != 0 &&
                                     read.message.rfind("the text holds a NUL", 0) != 0);
    const std::string_view text = bytes.substr(byte_order_mark_length(bytes));
    if (scanned && JsonSyntax::first_fault(text).has_value() == read.ok)
        return read.ok ? "the scanner finds a fault in an accepted text"
                       : "the scanner finds no fault in a refused text";
    if (!read.ok) {
        if (read.message.empty())
            return "refused without a message";
        if (!is_utf8(read.message))
            return "refused with a message that is not UTF-8: " + read.message;
        std::size_t characters = 0;
        for (const char c : read.message)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (characters > max_message_characters)
            return "refused with a message of " + std::to_string(characters) + " characters";
        if ((read.line == 0) != (read.column == 0))
            return "refused with half a place";
        std::size_t lines = 1;
        for (const char c : bytes)
            lines += c == '\n';
        if (read.line > lines)
            return "refused at line " + std::to_string(read.line) + " of " + std::to_string(lines);
        return {};
    }

    // The library's own reader agrees on every document that is accepted (it differs only in
    // refusing less: deeper nesting and integers beyond 64 bits).
    const Json reference = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (reference.is_discarded() || reference != read.document)
        return "the library's own reader reads another document";

    // The whole text counts: anything after the document makes it unusable.
    if (read_json(std::string(bytes) + " x").ok)
        return "text after the document is ignored";

    const std::string first = write_json(read.document);
    for (const char c : first) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return "the written form is not pure ASCII";
    }
    const ReadResult again = read_json(first);
    if (!again.ok)
        return "the written form is refused: " + again.message;
    if (again.document != read.document)
        return "the written form reads back to another document";
    const std::string second = write_json(again.document);
    if (second != first)
        return "writing the document again gives other bytes";

    std::string crlf = write_json(read.document, "\r\n");
    std::string lf;
    lf.reserve(crlf.size());
    for (std::size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')
            continue;
        lf += crlf[i];
    }
    if (lf != first)
        return "the CRLF form differs from the LF form in more than its line breaks";
    const ReadResult from_crlf = read_json(crlf);
    if (!from_crlf.ok || from_crlf.document != read.document)
        return "the CRLF form reads back to another document";
    return {};
}

} // namespace hotkeys::fuzzing
