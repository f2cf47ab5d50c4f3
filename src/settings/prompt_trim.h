#pragma once

#include <string_view>

namespace hotkeys {

// Whether `c` counts as white space around a prompt: tab, line feed, vertical tab, form feed,
// carriage return, U+001C to U+001F, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. (QString::trimmed() uses another set.)
bool is_prompt_space(char32_t c);

// `text` (UTF-8, as the document holds it) without leading and trailing prompt white space;
// inner white space stays. Works on the bytes themselves, so that whatever the text holds
// beyond white space, also a lone surrogate kept as its own three bytes, stays as it is. Bytes
// that are not UTF-8 are no white space, whatever code point their bits would spell.
std::string_view trim_prompt(std::string_view text);

} // namespace hotkeys
