#include "settings/hotkey_text.h"

#include "json/utf8_text.h"

#include <QChar>
#include <QList>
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

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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

// The names of the modifiers, and the one of each that hotkeys compare by.
struct ModifierName {
    const char* name;
    HotkeyText::Modifier modifier;
};
constexpr ModifierName modifier_names[] = {
    {"ctrl", HotkeyText::Modifier::Ctrl},  {"control", HotkeyText::Modifier::Ctrl},
    {"alt", HotkeyText::Modifier::Alt},    {"shift", HotkeyText::Modifier::Shift},
    {"super", HotkeyText::Modifier::Logo}, {"win", HotkeyText::Modifier::Logo},
    {"meta", HotkeyText::Modifier::Logo},  {"cmd", HotkeyText::Modifier::Logo},
};
constexpr std::size_t longest_modifier_name = 7;
constexpr std::string_view compared_name[] = {"ctrl", "alt", "shift", "super"};

// The modifier a part in lower case names.
std::optional<HotkeyText::Modifier> modifier_of_folded(std::string_view part) {
    if (part.size() < 3 || part.size() > longest_modifier_name)
        return std::nullopt;
    for (const auto& named : modifier_names) {
        if (part == named.name)
            return named.modifier;
    }
    return std::nullopt;
}

// The parts of a hotkey, most of which have a handful: kept in place up to that many. A
// modifier is kept by the name hotkeys compare by.
class Parts {
public:
    void push_back(std::string_view part) {
        if (const auto modifier = modifier_of_folded(part))
            part = compared_name[static_cast<int>(*modifier)];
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

// The keys a hotkey names by a word rather than by a character: the one table from which every
// recorded hotkey takes its key names. Lower case, words joined by `_`.
struct NamedKey {
    int key;
    const char* name;
};
constexpr NamedKey named_keys[] = {
    {Qt::Key_Space, "space"},
    {Qt::Key_Return, "enter"},
    {Qt::Key_Enter, "enter"},
    {Qt::Key_Tab, "tab"},
    // Shift+Tab arrives as its own key; with Shift it is written "shift+tab".
    {Qt::Key_Backtab, "tab"},
    {Qt::Key_Backspace, "backspace"},
    {Qt::Key_Escape, "esc"},
    {Qt::Key_Insert, "insert"},
    {Qt::Key_Delete, "delete"},
    {Qt::Key_Home, "home"},
    {Qt::Key_End, "end"},
    {Qt::Key_PageUp, "page_up"},
    {Qt::Key_PageDown, "page_down"},
    {Qt::Key_Left, "left"},
    {Qt::Key_Up, "up"},
    {Qt::Key_Right, "right"},
    {Qt::Key_Down, "down"},
    {Qt::Key_Print, "print_screen"},
    {Qt::Key_SysReq, "print_screen"},
    {Qt::Key_Pause, "pause"},
    {Qt::Key_CapsLock, "caps_lock"},
    {Qt::Key_NumLock, "num_lock"},
    {Qt::Key_ScrollLock, "scroll_lock"},
    {Qt::Key_Menu, "menu"},
    {Qt::Key_VolumeMute, "volume_mute"},
    {Qt::Key_VolumeDown, "volume_down"},
    {Qt::Key_VolumeUp, "volume_up"},
    {Qt::Key_MediaPlay, "play_pause"},
    {Qt::Key_MediaTogglePlayPause, "play_pause"},
    {Qt::Key_MediaStop, "stop_media"},
    {Qt::Key_MediaPrevious, "previous_track"},
    {Qt::Key_MediaNext, "next_track"},
};

constexpr int modifier_keys[] = {
    Qt::Key_Shift,   Qt::Key_Control, Qt::Key_Meta,    Qt::Key_Alt,     Qt::Key_AltGr,
    Qt::Key_Super_L, Qt::Key_Super_R, Qt::Key_Hyper_L, Qt::Key_Hyper_R,
};

// Qt numbers the keys that give a character by that character's code point (in upper case for
// letters), and every other key from 0x01000000 on.
constexpr int first_special_key = 0x01000000;

// A character in lower case, written as UTF-8; empty for a control character or white space.
std::string character_name(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || QChar::isSpace(c) ||
        QChar::category(c) == QChar::Other_Control)
        return {};
    std::string name;
    append_utf8(name, QChar::toLower(c));
    return name;
}

} // namespace

std::string HotkeyText::key_name(int key, std::u16string_view text) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return "f" + std::to_string(key - Qt::Key_F1 + 1);
    for (const auto& named : named_keys) {
        if (named.key == key)
            return named.name;
    }
    if (is_modifier_key(key))
        return {};
    if (key > 0 && key < first_special_key)
        return character_name(static_cast<char32_t>(key));
    // A key Qt has no code for (Key_unknown, or a key of its own range): the character the
    // layout gave, if one.
    const QString given = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    const auto codes = given.toUcs4();
    if (codes.size() != 1 || (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay))
        return {};
    return character_name(codes.front());
}

std::vector<std::string_view> HotkeyText::named_key_names() {
    std::vector<std::string_view> names;
    for (const auto& named : named_keys) {
        if (std::find(names.begin(), names.end(), named.name) == names.end())
            names.push_back(named.name);
    }
    return names;
}

bool HotkeyText::is_modifier_key(int key) {
    return std::find(std::begin(modifier_keys), std::end(modifier_keys), key) !=
           std::end(modifier_keys);
}

Qt::KeyboardModifiers HotkeyText::modifier_of_key(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

std::vector<std::string_view> HotkeyText::parts(std::string_view hotkey) {
    std::vector<std::string_view> parts;
    split_parts(hotkey, parts);
    return parts;
}

std::optional<HotkeyText::Modifier> HotkeyText::modifier_named(std::string_view part) {
    if (part.size() > longest_modifier_name)
        return std::nullopt;
    // One byte to spare: GCC's range check does not see the size test above in Release builds.
    char folded[longest_modifier_name + 1];
    std::transform(part.begin(), part.end(), folded, ascii_lower);
    return modifier_of_folded(std::string_view(folded, part.size()));
}

std::string HotkeyText::normalize(std::string_view hotkey) {
    Parts parts;
    if (std::all_of(hotkey.begin(), hotkey.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(hotkey);
        std::transform(folded.begin(), folded.end(), folded.begin(), ascii_lower);
        split_parts(folded, parts);
        return parts.join_sorted();
    }
    // Beyond ASCII, case folding and white space follow Unicode: the text is folded and its
    // Unicode spaces become plain ones before it is split like ASCII text. A lone surrogate, as
    // the document keeps one, stays itself, so that hotkeys differing there still differ.
    QString text = to_qstring(hotkey).toCaseFolded();
    for (QChar& c : text) {
        if (c.isSpace())
            c = QLatin1Char(' ');
    }
    const std::string folded = from_qstring(text);
    split_parts(folded, parts);
    return parts.join_sorted();
}

} // namespace hotkeys
