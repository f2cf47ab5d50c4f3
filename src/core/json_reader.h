#pragma once

#include "config_document.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace hotkeys {

// Outcome of reading a JSON text. On failure `message` says what is wrong; `line` and `column`
// (1-based, columns in characters) say where, or are 0 when the problem has no single place.
struct ReadResult {
    bool ok = false;
    Json document;
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
};

// Deepest nesting of arrays and objects accepted; deeper documents are refused rather than
// risking the stack in code that walks them.
constexpr std::size_t max_nesting_depth = 512;

// Parses UTF-8 bytes (one leading byte order mark is skipped) as one JSON text. A member repeated
// in one object keeps its first position and its last value. Integers that do not fit in 64 bits
// are refused instead of being rounded to a floating-point value, and so is a raw NUL byte
// anywhere. A refusal names the line and column where the wrong text starts and says in plain
// words what it has there and what was expected, quoting only a few characters of the text
// however long the token. Time grows linearly with the size of the text.
//
// simdjson reads the text first; whatever it refuses, or could read otherwise than the JSON
// library does, is read again by the library; a refusal is then worded by JsonSyntax.
ReadResult read_json(std::string_view bytes);

// Length of the byte order mark that `bytes` starts with: 3, or 0 when it starts with none. The
// reader skips it, and lines and columns are counted after it, as editors show the text.
std::size_t byte_order_mark_length(std::string_view bytes);

// Bytes past the end of a text that read_json_padded may read (whatever they hold).
constexpr std::size_t read_padding = 64;

// read_json for a text followed in memory by at least read_padding readable bytes, which saves
// simdjson a padded copy of the whole text.
ReadResult read_json_padded(std::string_view bytes);

// read_json with the JSON library's parser alone: the same outcome, several times slower. For the
// tests and the fuzz target, which check that the two agree.
ReadResult read_json_with_library(std::string_view bytes);

} // namespace hotkeys
