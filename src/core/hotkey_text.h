#pragma once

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

} // namespace HotkeyText
} // namespace hotkeys
