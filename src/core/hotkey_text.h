#pragma once

#include <QtCore/qnamespace.h>

#include <string>
#include <string_view>

namespace hotkeys {

// Hotkeys as the mode list compares them.
namespace HotkeyText {

// The form in which hotkeys compare: the parts between the `+` signs without the white space
// around them, case-folded and put in order, so that "Ctrl+Alt+T" and "alt + ctrl + t" meet. A
// `+` where a part is expected is the plus key itself ("ctrl++" is Ctrl and plus). Empty for an
// empty or blank hotkey, which shares nothing.
std::string normalize(std::string_view hotkey);

// The name a hotkey gives the key `key` (a Qt::Key) that produced `text`, in lower case: a
// function, navigation or editing key by its name from one table ("f5", "space", "enter", "tab",
// "page_up", ...), any other key by the character the keyboard layout gives for it ("t", "e" for
// the key labelled D on a Dvorak layout, "!" for Shift+1 on a US layout). Empty for a modifier,
// a dead key or a key with neither a name nor a character.
std::string key_name(int key, std::u16string_view text);

// Whether `key` (a Qt::Key) is a modifier: Ctrl, Alt, Shift, the logo key and their kin.
bool is_modifier_key(int key);

// The modifier flag a modifier key holds down; none for other keys.
Qt::KeyboardModifiers modifier_of_key(int key);

} // namespace HotkeyText
} // namespace hotkeys
