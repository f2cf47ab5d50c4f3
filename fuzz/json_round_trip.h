#pragma once

// The promise the reader and writer make for any bytes at all, checked by the fuzz target and by
// the test that replays the inputs it once failed on.

#include "json/json_syntax.h"
#include "json/utf8_text.h"
#include "json_text_checks.h"
#include "json_written.h"
#include "settings/config_document.h"
#include "settings/prompt_trim.h"

#include <optional>
#include <string>
#include <string_view>

namespace hotkeys::fuzzing {

using test_support::write_json;
using test_support::write_json_text;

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

// Update's values for the record at `index`, with each box edited but keeping the text it shows:
// the decoded name and hotkey as the boxes hold them, the prompt trimmed as Update trims it; none
// where the record holds no text, which Update leaves as it is.
inline std::optional<std::string> retyped(const ConfigDocument& document, std::size_t index,
                                          ConfigDocument::Field field) {
    const auto own = document.field_text(index, field);
    if (!own)
        return std::nullopt;
    const std::string shown = from_qstring(to_qstring(*own));
    return field == ConfigDocument::Field::Prompt ? std::string(trim_prompt(shown)) : shown;
}

// Sets the fields of the record at `index` to what Update gives with every box edited but keeping
// its text. The save must read back with those values, and setting the record's own values again
// must give `first` (its written form) back: every other member kept as it was, where it was.
// Where the JSON library reads the text alike (`reference`), the same change to its document must
// be written the same.
inline std::string check_update(std::string_view bytes, const std::string& first,
                                const Json& reference, std::size_t index) {
    using Field = ConfigDocument::Field;
    ConfigDocument::Fault fault;
    auto document = ConfigDocument::read(std::string(bytes), fault);
    const Field fields[] = {Field::Name, Field::Hotkey, Field::Prompt};
    std::optional<std::string> own[3];
    std::optional<std::string> set[3];
    for (int f = 0; f < 3; ++f) {
        own[f] = document->field_text(index, fields[f]);
        set[f] = retyped(*document, index, fields[f]);
    }
    document->set_fields(index, set[0], set[1], set[2]);
    const std::string written = document->write();
    auto again = ConfigDocument::read(std::string(written), fault);
    if (!again)
        return "a record updated with its decoded texts is refused: " + fault.message;
    if (again->size() != document->size() || !again->is_record(index))
        return "a record updated with its decoded texts reads back as other elements";
    for (int f = 0; f < 3; ++f) {
        if (again->field_text(index, fields[f]) != set[f])
            return "a record updated with its decoded texts reads back with other texts";
    }
    if (!reference.is_discarded()) {
        Json expected = reference;
        const char* const names[] = {"name", "hotkey", "prompt"};
        for (int f = 0; f < 3; ++f) {
            if (set[f])
                expected["modes"][index][names[f]] = *set[f];
        }
        if (write_json(expected) != written)
            return "a record updated with its decoded texts is written otherwise than the "
                   "library's document with the same change";
    }
    document->set_fields(index, own[0], own[1], own[2]);
    if (document->write() != first)
        return "a record updated and given its own texts back writes other bytes";
    return {};
}

// Reads `bytes`. A refusal must come with a short, readable message and a place inside the text,
// and the JSON library must refuse the text too (but for nesting beyond the limit). An accepted
// text must not take text after it, and must be written as pure ASCII that reads back and is
// written again to the same bytes, with either kind of line break; where the library reads it
// alike, its document is written the same. Settings (an object whose `modes` is an array, or
// absent) are also read as a document, which writes the same bytes, also after each record was
// rewritten by an edit that changes no field; and each record goes through Update with its
// decoded texts (see check_update). Returns what went wrong, or an empty string.
inline std::string check_round_trip(std::string_view bytes) {
    const std::string_view text = bytes.substr(byte_order_mark_length(bytes));
    const auto fault = JsonSyntax::check(text);
    const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    if (fault) {
        const std::string& message = fault->message;
        if (message.empty())
            return "refused without a message";
        if (!is_utf8(message))
            return "refused with a message that is not UTF-8: " + message;
        std::size_t characters = 0;
        for (const char c : message)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (characters > max_message_characters)
            return "refused with a message of " + std::to_string(characters) + " characters";
        if (fault->offset > text.size())
            return "refused at a place past the end";
        // The library takes a NUL byte for the end of the text, and skips a second byte order
        // mark; both are refused here.
        if (!reference.is_discarded() && byte_order_mark_length(text) == 0 &&
            text.find('\0') == std::string_view::npos &&
            message.find("nested") == std::string::npos)
            return "refused although the library reads it: " + message;
        return {};
    }

    // The whole text counts: anything after it makes it unusable.
    if (!JsonSyntax::check(std::string(text) + " x"))
        return "text after the value is ignored";

    const std::string first = write_json_text(text);
    for (const char c : first) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return "the written form is not pure ASCII";
    }
    if (const auto again = JsonSyntax::check(first))
        return "the written form is refused: " + again->message;
    if (write_json_text(first) != first)
        return "writing the written form again gives other bytes";
    if (!reference.is_discarded() && !test_support::has_long_integer(text) &&
        write_json(reference) != first)
        return "the library's document is written otherwise";

    const std::string crlf = write_json_text(text, "\r\n");
    if (test_support::without_cr(crlf) != first)
        return "the CRLF form differs from the LF form in more than its line breaks";
    if (write_json_text(crlf) != first)
        return "the CRLF form reads back to other bytes";

    ConfigDocument::Fault shape;
    auto document = ConfigDocument::read(std::string(bytes), shape);
    const std::size_t root = JsonSyntax::root_offset(text);
    if (text[root] == '{' && !document && shape.message.find("\"modes\"") != 0)
        return "settings refused: " + shape.message;
    if (document) {
        if (document->write() != first)
            return "the document writes other bytes than the text";
        for (std::size_t i = 0; i < document->size(); ++i) {
            if (document->is_record(i))
                document->set_fields(i, std::nullopt, std::nullopt, std::nullopt);
        }
        if (document->write() != first)
            return "a record rewritten without changes writes other bytes";
        // Each record (the first few, which is enough for inputs this small) through Update.
        const bool alike = !reference.is_discarded() && !test_support::has_long_integer(text);
        const Json none(Json::value_t::discarded);
        for (std::size_t i = 0, updated = 0; i < document->size() && updated < 8; ++i) {
            if (!document->is_record(i))
                continue;
            ++updated;
            const std::string problem = check_update(bytes, first, alike ? reference : none, i);
            if (!problem.empty())
                return problem;
        }
        // A document that adopted what it wrote copies its values from that text where it can,
        // telling its line breaks by whether it holds a carriage return at all: the written form
        // holds one nowhere but in CR LF line breaks.
        for (std::size_t at = crlf.find('\r'); at != std::string::npos;
             at = crlf.find('\r', at + 1)) {
            if (at + 1 == crlf.size() || crlf[at + 1] != '\n')
                return "the written form holds a carriage return outside its line breaks";
        }
        if (first.find('\r') != std::string::npos)
            return "the written form with line feeds holds a carriage return";
        document->adopt(document->write("\r\n"));
        if (document->write() != first || document->write("\r\n") != crlf)
            return "the document adopted from its CRLF form writes other bytes";
        document->adopt(document->write());
        if (document->write() != first || document->write("\r\n") != crlf)
            return "the document adopted from its LF form writes other bytes";
    }
    return {};
}

} // namespace hotkeys::fuzzing
