#pragma once

#include "json/json_syntax.h"
#include "json_text_checks.h"
#include "json_written.h"
#include "settings/config_document.h"
#include "storage/config_file.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace test_support {

// The settings that `text` holds; a test's own text that is no settings stops the test program.
inline hotkeys::ConfigDocument document_of(std::string text) {
    hotkeys::ConfigDocument::Fault fault;
    auto read = hotkeys::ConfigDocument::read(std::move(text), fault);
    if (!read) {
        std::fprintf(stderr, "not settings: %s at %zu\n", fault.message.c_str(), fault.offset);
        std::abort();
    }
    return std::move(*read);
}

// A document's content as the JSON library holds it, to compare values in tests.
inline hotkeys::Json json_of(const hotkeys::ConfigDocument& document) {
    return hotkeys::Json::parse(document.write());
}

// What reading any JSON text gives: its written form, or the fault with its place.
struct TextReading {
    bool ok = false;
    std::string written;
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
};
inline TextReading read_text(std::string_view bytes, std::string_view newline = "\n") {
    const std::string_view text = bytes.substr(hotkeys::byte_order_mark_length(bytes));
    TextReading reading;
    if (const auto fault = hotkeys::JsonSyntax::check(text)) {
        const auto place = hotkeys::JsonSyntax::place_of(text, fault->offset);
        reading.message = fault->message;
        reading.line = place.line;
        reading.column = place.column;
        return reading;
    }
    reading.ok = true;
    reading.written = write_json_text(text, newline);
    return reading;
}

// Saves the document's written form, as the window does.
inline hotkeys::ConfigFile::SaveResult save_document(const QString& path,
                                                     const hotkeys::ConfigDocument& document) {
    return hotkeys::ConfigFile::save(path, hotkeys::ConfigFile::serialize(document));
}

// The bytes a save writes for `value`: its written form with the platform's line breaks.
inline QByteArray file_bytes_of(const hotkeys::Json& value) {
    return QByteArray::fromStdString(write_json(value, hotkeys::ConfigFile::newline()));
}

} // namespace test_support
