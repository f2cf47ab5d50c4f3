#pragma once

#include <QIcon>

namespace hotkeys {

// The program's own icon: resources/icons/settings_gui.svg, rendered at build time at the sizes
// window icons are shown at and compiled in.
QIcon application_icon();

// Gives the running application its icon, as the window icon of every window and dialog it
// opens, and the name of its desktop entry, by which a Wayland compositor finds the entry (and
// its icon) for the window. Call once the QApplication exists and before any window is shown.
void set_application_identity();

} // namespace hotkeys
