#pragma once

#include "settings/config_document.h"

#include <QString>
#include <QtCore/qnamespace.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// How a recorded hotkey is written: by default as the example file writes them ("ctrl+alt+t":
// lower case, joined by `+`, the modifiers in the order ctrl, alt, shift, then the logo key,
// then the key), or as most hotkeys of a document are written where they differ: in capitals
// ("Ctrl+Alt+T") or upper case ("CTRL+ALT+T"), with spaces around the `+` ("ctrl + alt + t"),
// with the modifiers in another order ("alt+ctrl+t"). The logo key is "win" on Windows and
// "super" elsewhere. Key names come from HotkeyText::key_name.
class HotkeySpelling {
public:
    enum class LetterCase { Lower, Capitals, Upper };
    enum Modifier { Ctrl, Alt, Shift, Logo };

    // The example's spelling.
    HotkeySpelling() = default;
    HotkeySpelling(LetterCase letter_case, bool spaced, const std::array<Modifier, 4>& order)
        : case_(letter_case), spaced_(spaced), order_(order) {}

    // The spelling most of `hotkeys` follow, each of its traits (case, the `+` with or without
    // spaces, the order of the modifiers) decided on its own among the hotkeys that show it; a
    // tie keeps the example's way.
    static HotkeySpelling of_hotkeys(const std::vector<std::string_view>& hotkeys);
    // The same over the text hotkeys of a document's modes.
    static HotkeySpelling of_document(const ConfigDocument& doc);

    // The hotkey of a key pressed (a Qt::Key, and the text the keyboard layout gave for it) with
    // `modifiers` held: empty when the key is a modifier or has no name, as a dead key.
    std::string write(int key, Qt::KeyboardModifiers modifiers, std::u16string_view text) const;
    // The modifiers held so far, each followed by the separator ("ctrl+alt+"); empty for none.
    std::string write_held(Qt::KeyboardModifiers modifiers) const;

private:
    std::string part(std::string name) const;

    LetterCase case_ = LetterCase::Lower;
    bool spaced_ = false;
    std::array<Modifier, 4> order_{Ctrl, Alt, Shift, Logo};
};

} // namespace hotkeys
