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

// Where Qt picks a desktop platform on its own (no QT_QPA_PLATFORM, no -platform), whether it
// tries Wayland (WAYLAND_DISPLAY set) and X11 (DISPLAY set): Wayland first, then X11. Never true
// on Windows or macOS.
bool would_try_wayland(const DisplaySetting& setting);
bool would_try_x11(const DisplaySetting& setting);
// Whether an X server answers at `display` (a DISPLAY value) and lets this user in. Asked with
// the X library Qt's X11 platform uses, opened when asked; true where that library is not there,
// leaving it to Qt.
bool x_server_answers(const QByteArray& display);
// Whether a Wayland compositor takes clients at `name` (a WAYLAND_DISPLAY value: a socket's name
// in `runtime_dir`, XDG_RUNTIME_DIR, or an absolute path), as Qt's Wayland platform connects.
bool wayland_compositor_answers(const QByteArray& name, const QByteArray& runtime_dir);
// For this process: where Qt would try desktops and none of them answers (Qt would then abort
// with a core dump), the one line the program prints, with its line break; empty otherwise.
QByteArray unreachable_desktop_message(int argc, char* argv[]);

} // namespace hotkeys
