#pragma once

#include "config_document.h"

#include <string>
#include <string_view>

namespace hotkeys {

// Writes `doc` in the file's exact form: pure ASCII (other characters as lowercase \u escapes,
// surrogate pairs beyond U+FFFF), two spaces of indentation per level, one member or element per
// line, `[]` and `{}` for empty containers, members in document order and no final line break.
// Decimal numbers are written as Python's repr() writes them: the shortest digits that read back
// to the same double, in fixed notation from 1e-4 up to 1e16 and in exponent form otherwise.
// `newline` separates the lines.
std::string write_json(const Json& doc, std::string_view newline = "\n");

} // namespace hotkeys
