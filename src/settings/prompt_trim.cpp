#include "settings/prompt_trim.h"

#include "json/utf8_text.h"

namespace hotkeys {

bool is_prompt_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_prompt(std::string_view text) {
    // Bytes that are not UTF-8 decode to U+FFFD, which is no white space; a lone surrogate to
    // itself, which is none either.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_utf8(text, begin, Utf8Surrogates::kept);
        if (!is_prompt_space(c.code))
            break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const Utf8Char c = decode_last_utf8(text.substr(begin, end - begin), Utf8Surrogates::kept);
        if (!is_prompt_space(c.code))
            break;
        end -= c.length;
    }
    return text.substr(begin, end - begin);
}

} // namespace hotkeys
