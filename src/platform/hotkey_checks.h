#pragma once

#include "platform/hotkey_check.h"

#include <memory>

namespace hotkeys {

// The checks HotkeyCheck::for_platform() picks from, each where it is built.

// Asks the X server of DISPLAY, on a connection of its own for each check() (X11 systems).
std::unique_ptr<HotkeyCheck> make_x11_hotkey_check();

// Asks Windows, registering each hotkey for a moment (Windows).
std::unique_ptr<HotkeyCheck> make_windows_hotkey_check();

} // namespace hotkeys
