#pragma once

// The written form of whole JSON values, for tests and the fuzz target: the program itself writes
// documents through ConfigDocument.

#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "json_value.h"

#include <string>
#include <string_view>

namespace test_support {

// The value of checked JSON text whole in the written form.
inline std::string write_json_text(std::string_view text, std::string_view newline = "\n") {
    hotkeys::JsonWriter writer(newline);
    writer.write_text(text, hotkeys::JsonSyntax::root_offset(text), 0);
    return writer.finish();
}

// `value` whole in the written form: the library's JSON text of it, written as the program
// writes a file's.
inline std::string write_json(const hotkeys::Json& value, std::string_view newline = "\n") {
    return write_json_text(value.dump(), newline);
}

} // namespace test_support
