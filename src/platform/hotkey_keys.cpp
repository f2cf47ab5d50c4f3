/*
 * Turns the text of a hotkey into numbers the desktop checks can use: an X keysym, and a Windows
 * virtual-key code or a character for the keyboard layout to resolve. parse() takes the parts that
 * HotkeyText splits off, gathers modifiers as bits and hands the one remaining part to
 * key_named(). That tries a single ASCII character first, then the name table, then function keys,
 * and last a single character beyond ASCII. Both systems' numbers are filled in whatever the
 * platform, and nothing here keeps state between calls.
 */
#include "platform/hotkey_keys.h"

#include "settings/hotkey_text.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

namespace hotkeys {
namespace {

// X keysyms, as X11/keysymdef.h and X11/XF86keysym.h number them.
constexpr std::uint32_t xk_space = 0x0020;
constexpr std::uint32_t xk_backspace = 0xFF08;
constexpr std::uint32_t xk_tab = 0xFF09;
constexpr std::uint32_t xk_return = 0xFF0D;
constexpr std::uint32_t xk_pause = 0xFF13;
constexpr std::uint32_t xk_scroll_lock = 0xFF14;
constexpr std::uint32_t xk_escape = 0xFF1B;
constexpr std::uint32_t xk_home = 0xFF50;
constexpr std::uint32_t xk_left = 0xFF51;
constexpr std::uint32_t xk_up = 0xFF52;
constexpr std::uint32_t xk_right = 0xFF53;
constexpr std::uint32_t xk_down = 0xFF54;
constexpr std::uint32_t xk_prior = 0xFF55;
constexpr std::uint32_t xk_next = 0xFF56;
constexpr std::uint32_t xk_end = 0xFF57;
constexpr std::uint32_t xk_print = 0xFF61;
constexpr std::uint32_t xk_insert = 0xFF63;
constexpr std::uint32_t xk_menu = 0xFF67;
constexpr std::uint32_t xk_num_lock = 0xFF7F;
constexpr std::uint32_t xk_f1 = 0xFFBE; // XK_F1 to XK_F35 follow each other
constexpr std::uint32_t xk_caps_lock = 0xFFE5;
constexpr std::uint32_t xk_delete = 0xFFFF;
constexpr std::uint32_t xf86xk_audio_lower_volume = 0x1008FF11;
constexpr std::uint32_t xf86xk_audio_mute = 0x1008FF12;
constexpr std::uint32_t xf86xk_audio_raise_volume = 0x1008FF13;
constexpr std::uint32_t xf86xk_audio_play = 0x1008FF14;
constexpr std::uint32_t xf86xk_audio_stop = 0x1008FF15;
constexpr std::uint32_t xf86xk_audio_prev = 0x1008FF16;
constexpr std::uint32_t xf86xk_audio_next = 0x1008FF17;
// Characters beyond Latin-1 are keysyms from here on, by code point.
constexpr std::uint32_t xk_unicode_base = 0x01000000;

// Windows virtual-key codes, as winuser.h numbers them.
constexpr std::uint16_t vk_back = 0x08;
constexpr std::uint16_t vk_tab = 0x09;
constexpr std::uint16_t vk_return = 0x0D;
constexpr std::uint16_t vk_pause = 0x13;
constexpr std::uint16_t vk_capital = 0x14;
constexpr std::uint16_t vk_escape = 0x1B;
constexpr std::uint16_t vk_space = 0x20;
constexpr std::uint16_t vk_prior = 0x21;
constexpr std::uint16_t vk_next = 0x22;
constexpr std::uint16_t vk_end = 0x23;
constexpr std::uint16_t vk_home = 0x24;
constexpr std::uint16_t vk_left = 0x25;
constexpr std::uint16_t vk_up = 0x26;
constexpr std::uint16_t vk_right = 0x27;
constexpr std::uint16_t vk_down = 0x28;
constexpr std::uint16_t vk_snapshot = 0x2C;
constexpr std::uint16_t vk_insert = 0x2D;
constexpr std::uint16_t vk_delete = 0x2E;
constexpr std::uint16_t vk_0 = 0x30; // '0' to '9'
constexpr std::uint16_t vk_a = 0x41; // 'A' to 'Z'
constexpr std::uint16_t vk_apps = 0x5D;
constexpr std::uint16_t vk_f1 = 0x70; // VK_F1 to VK_F24 follow each other
constexpr std::uint16_t vk_numlock = 0x90;
constexpr std::uint16_t vk_scroll = 0x91;
constexpr std::uint16_t vk_volume_mute = 0xAD;
constexpr std::uint16_t vk_volume_down = 0xAE;
constexpr std::uint16_t vk_volume_up = 0xAF;
constexpr std::uint16_t vk_media_next_track = 0xB0;
constexpr std::uint16_t vk_media_prev_track = 0xB1;
constexpr std::uint16_t vk_media_stop = 0xB2;
constexpr std::uint16_t vk_media_play_pause = 0xB3;

// The X limit decides which function keys are accepted at all; the Windows limit only decides
// which of them also get a virtual-key code.
constexpr int x_function_keys = 35;
constexpr int windows_function_keys = 24;

// Every name of the recorder's table (HotkeyText::named_key_names()), and the other spellings
// of Return and Escape.
struct NamedKey {
    std::string_view name;
    std::uint32_t keysym;
    std::uint16_t virtual_key;
};
// Names must be in lower case, as key_named() folds the part before it compares. They must also
// fit in longest_name: a longer one would never be found. "previous_track", with 14 characters,
// sets that length now.
constexpr NamedKey named_keys[] = {
    {"space", xk_space, vk_space},
    {"enter", xk_return, vk_return},
    {"return", xk_return, vk_return},
    {"tab", xk_tab, vk_tab},
    {"backspace", xk_backspace, vk_back},
    {"esc", xk_escape, vk_escape},
    {"escape", xk_escape, vk_escape},
    {"insert", xk_insert, vk_insert},
    {"delete", xk_delete, vk_delete},
    {"home", xk_home, vk_home},
    {"end", xk_end, vk_end},
    {"page_up", xk_prior, vk_prior},
    {"page_down", xk_next, vk_next},
    {"left", xk_left, vk_left},
    {"up", xk_up, vk_up},
    {"right", xk_right, vk_right},
    {"down", xk_down, vk_down},
    {"print_screen", xk_print, vk_snapshot},
    {"pause", xk_pause, vk_pause},
    {"caps_lock", xk_caps_lock, vk_capital},
    {"num_lock", xk_num_lock, vk_numlock},
    {"scroll_lock", xk_scroll_lock, vk_scroll},
    {"menu", xk_menu, vk_apps},
    {"volume_mute", xf86xk_audio_mute, vk_volume_mute},
    {"volume_down", xf86xk_audio_lower_volume, vk_volume_down},
    {"volume_up", xf86xk_audio_raise_volume, vk_volume_up},
    {"play_pause", xf86xk_audio_play, vk_media_play_pause},
    {"stop_media", xf86xk_audio_stop, vk_media_stop},
    {"previous_track", xf86xk_audio_prev, vk_media_prev_track},
    {"next_track", xf86xk_audio_next, vk_media_next_track},
};

// The longest name of the table, to fold a part's case on the stack.
constexpr std::size_t longest_name = 14;

// "f1" to "f35", folded: the function key's number, or 0.
int function_key_number(std::string_view folded) {
    // Two or three characters leave at most two digits, so the number cannot overflow. A leading
    // zero is refused, which rules out both "f0" and "f05".
    if (folded.size() < 2 || folded.size() > 3 || folded[0] != 'f' || folded[1] == '0')
        return 0;
    int number = 0;
    for (const char c : folded.substr(1)) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    // "f35" gives 35, while "f36" gives 0 and so counts as no function key.
    return number <= x_function_keys ? number : 0;
}

// The key of one character, in lower case.
std::optional<HotkeyKeys::Key> character_key(char32_t c) {
    // White space and control characters are no keys here; the space bar is reached by its name,
    // "space".
    if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control)
        return std::nullopt;
    // Folding first makes "T" and "t" the same key; a capital does not add Shift.
    c = QChar::toLower(c);
    HotkeyKeys::Key key;
    // Latin-1 characters are their own keysym, others are offset: "é" (U+00E9) gives 0xE9, "€"
    // (U+20AC) gives 0x010020AC.
    key.keysym = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)
                     ? static_cast<std::uint32_t>(c)
                     : xk_unicode_base + static_cast<std::uint32_t>(c);
    // Letters and digits have fixed virtual-key codes: "t" is 0x41 + 19 = 0x54. For the rest
    // virtual_key stays 0 and `character` is set, which is how the Windows check knows to ask the
    // layout.
    if (c >= 'a' && c <= 'z')
        key.virtual_key = static_cast<std::uint16_t>(vk_a + (c - 'a'));
    else if (c >= '0' && c <= '9')
        key.virtual_key = static_cast<std::uint16_t>(vk_0 + (c - '0'));
    else
        key.character = c;
    return key;
}

} // namespace

std::optional<HotkeyKeys::Key> HotkeyKeys::key_named(std::string_view part) {
    // Taken before the table, so a lone "f" is the letter. A single byte of 0x80 or above is not a
    // whole UTF-8 character and falls through to be refused at the end.
    if (part.size() == 1 && static_cast<unsigned char>(part[0]) < 0x80)
        return character_key(static_cast<unsigned char>(part[0]));
    // This bound keeps the copy inside the buffer; a longer part cannot match a table name or a
    // function key.
    if (part.size() <= longest_name) {
        char buffer[longest_name];
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char c = part[i];
            // Only ASCII letters are folded, so the bytes of a UTF-8 character pass unchanged;
            // character_key() folds those by code point.
            buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        const std::string_view folded(buffer, part.size());
        for (const auto& named : named_keys) {
            if (named.name == folded) {
                Key key;
                key.keysym = named.keysym;
                key.virtual_key = named.virtual_key;
                return key;
            }
        }
        // The number is 1-based: "f5" gives keysym 0xFFBE + 4 = 0xFFC2 and virtual key 0x70 + 4 =
        // 0x74. "f25" gets its keysym 0xFFD6 but keeps virtual key 0, on which the Windows check
        // answers Unknown.
        if (const int number = function_key_number(folded)) {
            Key key;
            key.keysym = xk_f1 + static_cast<std::uint32_t>(number - 1);
            if (number <= windows_function_keys)
                key.virtual_key = static_cast<std::uint16_t>(vk_f1 + number - 1);
            return key;
        }
    }
    // One character beyond ASCII, as well-formed UTF-8.
    if (part.size() > 4)
        return std::nullopt;
    // Malformed bytes decode to replacement characters, so encoding the text again must give the
    // same bytes for the part to count. An empty part yields no code point and is refused too.
    const QString text = QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    const QList<uint> codes = text.toUcs4();
    if (codes.size() != 1 || text.toUtf8() != QByteArray(part.data(), qsizetype(part.size())))
        return std::nullopt;
    return character_key(codes.front());
}

std::optional<HotkeyKeys::Key> HotkeyKeys::parse(std::string_view hotkey) {
    // Modifiers are gathered apart from the key because they may come after it: "t+ctrl" reads
    // like "ctrl+t". Naming one twice sets the same bit again and changes nothing.
    std::optional<Key> key;
    unsigned modifiers = 0;
    for (const std::string_view part : HotkeyText::parts(hotkey)) {
        // Modifiers are tried first, as key_named() knows none of them and would make the whole
        // hotkey fail.
        if (const auto modifier = HotkeyText::modifier_named(part)) {
            switch (*modifier) {
            case HotkeyText::Modifier::Ctrl:
                modifiers |= Ctrl;
                break;
            case HotkeyText::Modifier::Alt:
                modifiers |= Alt;
                break;
            case HotkeyText::Modifier::Shift:
                modifiers |= Shift;
                break;
            case HotkeyText::Modifier::Logo:
                modifiers |= Logo;
                break;
            }
            continue;
        }
        // A second key refuses the hotkey, even when it repeats the first, as in "a+a".
        if (key)
            return std::nullopt;
        key = key_named(part);
        if (!key)
            return std::nullopt;
    }
    // With modifiers alone, such as "ctrl+alt", there is no key to carry the bits and the result
    // is empty. "ctrl+alt+t" ends with modifiers 1 | 2 = 3 and keysym 0x74.
    if (key)
        key->modifiers = modifiers;
    return key;
}

} // namespace hotkeys
