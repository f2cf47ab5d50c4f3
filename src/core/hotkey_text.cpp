#include "hotkey_text.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace hotkeys {
namespace {

// The white space QString::trimmed() drops, as far as ASCII goes.
bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimmed(std::string_view part) {
    while (!part.empty() && is_ascii_space(part.front()))
        part.remove_prefix(1);
    while (!part.empty() && is_ascii_space(part.back()))
        part.remove_suffix(1);
    return part;
}

// Splits a hotkey into its parts. A blank part followed by a `+` is the plus key: "ctrl++",
// "ctrl + +" and "+" all name it. The parts point into `text`.
template <typename Parts> void split_parts(std::string_view text, Parts& parts) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = text.find('+', pos);
        const std::string_view part =
            trimmed(text.substr(pos, plus == std::string_view::npos ? text.npos : plus - pos));
        if (part.empty() && plus != std::string_view::npos) {
            parts.push_back(text.substr(plus, 1));
            pos = plus + 1;
            // The separator after the plus key, if any, is skipped with the space around it.
            while (pos < text.size() && is_ascii_space(text[pos]))
                ++pos;
            if (pos == text.size())
                break;
            if (text[pos] == '+')
                ++pos;
            continue;
        }
        parts.push_back(part);
        if (plus == std::string_view::npos)
            break;
        pos = plus + 1;
    }
}

// The parts of a hotkey, most of which have a handful: kept in place up to that many.
class Parts {
public:
    void push_back(std::string_view part) {
        if (count_ < inline_size)
            inline_[count_] = part;
        else
            more_.push_back(part);
        ++count_;
    }
    std::string join_sorted() {
        std::string_view* begin = inline_;
        if (count_ > inline_size) {
            more_.insert(more_.begin(), inline_, inline_ + inline_size);
            begin = more_.data();
        }
        std::string_view* const end = begin + count_;
        if (count_ == 1 && begin->empty())
            return {};
        std::sort(begin, end);
        std::size_t length = count_ - 1;
        for (auto* part = begin; part != end; ++part)
            length += part->size();
        std::string key;
        key.reserve(length);
        for (auto* part = begin; part != end; ++part) {
            if (part != begin)
                key += '+';
            key += *part;
        }
        return key;
    }

private:
    static constexpr std::size_t inline_size = 8;
    std::string_view inline_[inline_size];
    std::size_t count_ = 0;
    std::vector<std::string_view> more_;
};

} // namespace

std::string HotkeyText::normalize(std::string_view hotkey) {
    Parts parts;
    if (std::all_of(hotkey.begin(), hotkey.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(hotkey);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        split_parts(folded, parts);
        return parts.join_sorted();
    }
    // Beyond ASCII, case folding and white space follow Unicode: the text is folded and its
    // Unicode spaces become plain ones before it is split like ASCII text.
    QString text =
        QString::fromUtf8(hotkey.data(), static_cast<qsizetype>(hotkey.size())).toCaseFolded();
    for (QChar& c : text) {
        if (c.isSpace())
            c = QLatin1Char(' ');
    }
    const std::string folded = text.toStdString();
    split_parts(folded, parts);
    return parts.join_sorted();
}

} // namespace hotkeys
