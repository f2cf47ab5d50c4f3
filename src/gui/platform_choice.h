#pragma once

#include <QByteArray>
#include <QStringList>

namespace hotkeys {

// Platform choices that must be made before the application object exists. Call at the start of
// main(). On Windows it picks the font engine (see platform_choice.cpp); elsewhere it does
// nothing.
void choose_platform_defaults();

// The platform Qt is asked for on Windows when QT_QPA_PLATFORM does not name one.
const char* windows_platform_default();

// What decides whether a window can be shown: the program's arguments (Qt's own -platform among
// them) and the variables that name a platform or a display.
struct DisplaySetting {
    QStringList arguments;
    QByteArray qt_qpa_platform;
    QByteArray display;
    QByteArray wayland_display;
};

// True where Qt would pick a desktop platform on its own (no QT_QPA_PLATFORM, no -platform) and
// no desktop is there to connect to: on X11 and Wayland systems, neither DISPLAY nor
// WAYLAND_DISPLAY is set. Qt itself would then abort with a core dump. A platform named by hand
// (offscreen, xcb, ...) is Qt's to start or refuse. Never true on Windows or macOS.
bool lacks_display(const DisplaySetting& setting);
// The same for this process: its arguments and environment.
bool lacks_display(int argc, char* argv[]);

// The one line the program prints on the standard error when it lacks a display, with its line
// break.
const char* no_display_message();

// True where Qt would pick its X11 platform on its own and connect to the X server that DISPLAY
// names: no platform named, DISPLAY set and WAYLAND_DISPLAY not. Never true on Windows or macOS.
bool would_use_x11(const DisplaySetting& setting);
// Whether an X server answers at `display` (a DISPLAY value) and lets this user in. Asked with
// the X library Qt's X11 platform uses, opened when asked; true where that library is not there,
// leaving it to Qt.
bool x_server_answers(const QByteArray& display);
// For this process: true where Qt would connect to an X server and none answers, in which case
// Qt would abort with a core dump.
bool lacks_x_server(int argc, char* argv[]);
// The one line the program prints then, naming `display`, with its line break.
QByteArray no_x_server_message(const QByteArray& display);

} // namespace hotkeys
