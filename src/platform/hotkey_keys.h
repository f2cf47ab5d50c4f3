#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hotkeys {

// The keys a hotkey names, as the desktops number them: an X keysym and a Windows virtual-key
// code. Needs neither X11's nor Windows' headers, so it is the same on every platform.
namespace HotkeyKeys {

// The modifiers a hotkey holds down, as bits of Key::modifiers.
enum Modifier : unsigned { Ctrl = 1, Alt = 2, Shift = 4, Logo = 8 };

struct Key {
    unsigned modifiers = 0;
    // The key's X keysym: for a character, its Latin-1 code (U+0020 to U+007E and U+00A0 to
    // U+00FF) or 0x01000000 plus its code point.
    std::uint32_t keysym = 0;
    // The key's Windows virtual-key code; 0 where Windows has none (f25 and above) or where the
    // keyboard layout decides it from `character`.
    std::uint16_t virtual_key = 0;
    // For a key named by a character other than a-z and 0-9: that character (in lower case),
    // whose virtual key the layout gives at check time (VkKeyScanW). 0 for every other key.
    char32_t character = 0;
};

// The modifiers and the one key of a hotkey as config.json writes it: "ctrl+alt+t",
// "Ctrl + Alt + T", "ctrl++" (the plus key). None where it names no key, more than one, or a key
// that key_named() does not know.
std::optional<Key> parse(std::string_view hotkey);

// The key one part of a hotkey names, in any case (no modifiers): a name of the recorder's table
// ("page_up", "enter" or "return", "esc" or "escape", ...), a function key "f1" to "f35", or one
// character ("t", "É" as "é", "+"). None for anything else, a modifier's name included.
std::optional<Key> key_named(std::string_view part);

} // namespace HotkeyKeys
} // namespace hotkeys
