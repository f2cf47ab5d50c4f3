#pragma once

#include <QtCore/qnamespace.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Hotkeys as the mode list compares them.
namespace HotkeyText {

// The form in which hotkeys compare: the parts between the `+` signs without the white space
// around them, case-folded, each modifier by one of its names (modifier_named()), and put in
// order, so that "Ctrl+Alt+T", "alt + control + t" and "win+e", "Super+E" meet. A `+` where a
// part is expected is the plus key itself ("ctrl++" is Ctrl and plus). Empty for an empty or
// blank hotkey, which shares nothing.
std::string normalize(std::string_view hotkey);

// The parts of a hotkey between its `+` signs, without the white space around them; the plus
// key is the part "+". They point into `hotkey`.
std::vector<std::string_view> parts(std::string_view hotkey);

// The modifiers, in the order the example writes them.
enum class Modifier { Ctrl, Alt, Shift, Logo };
// The modifier a part names, in any case: "ctrl" or "control", "alt", "shift", and the logo key
// by any of "win", "super", "meta" and "cmd". None for any other part.
std::optional<Modifier> modifier_named(std::string_view part);

// The name a hotkey gives the key `key` (a Qt::Key) that produced `text`, in lower case: a
// function, navigation or editing key by its name from one table ("f5", "space", "enter", "tab",
// "page_up", ...), any other key by the character the keyboard layout gives for it ("t", "e" for
// the key labelled D on a Dvorak layout, "!" for Shift+1 on a US layout). Empty for a modifier,
// a dead key or a key with neither a name nor a character.
std::string key_name(int key, std::u16string_view text);

// Every name key_name() gives a key without a character ("space", "page_up", ...), each once,
// in the table's order; the function keys ("f1" to "f35") are not among them.
std::vector<std::string_view> named_key_names();

// Whether `key` (a Qt::Key) is a modifier: Ctrl, Alt, Shift, the logo key and their kin.
bool is_modifier_key(int key);

// The modifier flag a modifier key holds down; none for other keys.
Qt::KeyboardModifiers modifier_of_key(int key);

} // namespace HotkeyText
} // namespace hotkeys
