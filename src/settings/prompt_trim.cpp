#include "settings/prompt_trim.h"

namespace hotkeys {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point of the character of `length` bytes at `at`, read as UTF-8 encodes it whatever
// it is (a surrogate too); a stray byte stands for itself, which no white space is.
char32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return code;
}

// The length of the character that starts at `at`: its lead byte and as many continuation
// bytes after it as the lead byte announces and the text has. Any other byte stands alone.
std::size_t length_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t end = at + 1;
    while (end < text.size() && end - at < wanted && is_continuation(text[end]))
        ++end;
    return end - at;
}

} // namespace

bool is_prompt_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_prompt(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = length_at(text, begin);
        if (!is_prompt_space(code_point(text, begin, length)))
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last character starts at the last byte that is no continuation byte.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(text[start]))
            --start;
        if (length_at(text, start) != end - start ||
            !is_prompt_space(code_point(text, start, end - start)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace hotkeys
