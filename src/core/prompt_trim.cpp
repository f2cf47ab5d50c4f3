#include "prompt_trim.h"

namespace hotkeys {

bool is_prompt_space(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

QString trim_prompt(const QString& text) {
    // Every white space character is in the BMP, so UTF-16 units can be tested one by one.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_prompt_space(text.at(begin).unicode()))
        ++begin;
    while (end > begin && is_prompt_space(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace hotkeys
