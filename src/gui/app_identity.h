#pragma once

#include <QIcon>

namespace hotkeys {

// The program's own icon, compiled in from resources/icons/settings_gui.svg. Loading it needs
// Qt's SVG plugins at run time (Debian: libqt6svg6); without them its pixmaps are empty.
QIcon application_icon();

// Gives the running application its icon, as the window icon of every window and dialog it
// opens, and the name of its desktop entry, by which a Wayland compositor finds the entry (and
// its icon) for the window. Call once the QApplication exists and before any window is shown.
void set_application_identity();

} // namespace hotkeys
