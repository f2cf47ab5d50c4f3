#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace hotkeys {

// Text of the document (UTF-8) as Qt shows it, and the text of Qt's widgets as the document keeps
// it. Each character stays what it is both ways, also where Qt's own conversions would change it:
// a surrogate without its other half (which JSON's \u escapes allow, and the document keeps as the
// three bytes UTF-8 would give it) stays that surrogate, and a leading U+FEFF stays too. A byte
// that is no part of UTF-8, which checked text never holds, shows as U+FFFD.
QString to_qstring(std::string_view text);
std::string from_qstring(const QString& text);

// Appends the UTF-8 bytes of `code`; a surrogate gets the three bytes UTF-8 would give it.
void append_utf8(std::string& out, char32_t code);

// Offset of the first byte of `text` that starts no well-formed UTF-8 character, or text.size()
// when there is none. Refuses what Python's decoder refuses: overlong forms, encoded surrogates,
// code points beyond U+10FFFF, sequences cut short and stray continuation bytes.
std::size_t first_invalid_utf8(std::string_view text);

} // namespace hotkeys
