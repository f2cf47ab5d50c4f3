#pragma once

#include <QString>

namespace hotkeys {

// Whether `c` counts as white space around a prompt: tab, line feed, vertical tab, form feed,
// carriage return, U+001C to U+001F, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. (QString::trimmed() uses another set.)
bool is_prompt_space(char16_t c);

// `text` without leading and trailing prompt white space; inner white space stays.
QString trim_prompt(const QString& text);

} // namespace hotkeys
