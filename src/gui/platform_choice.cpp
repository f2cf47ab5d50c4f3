#include "platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
#include <dlfcn.h>
#endif

namespace hotkeys {

// Qt 6.4's Windows platform uses the GDI font engine unless told otherwise. Its font fallback
// fails on the rocket of the launch button (the engine cannot read the character map of the
// fallback font, QWindowsFontEngine::getCMap, and the program crashes while laying out the
// button); this happens at least under Wine. DirectWrite lays it out, and on Windows it is also
// the engine that draws Segoe UI Emoji's colour glyphs, so it is chosen on purpose. A
// QT_QPA_PLATFORM of the user's own (e.g. offscreen for tests) is left as it is.
const char* windows_platform_default() {
    return "windows:fontengine=directwrite";
}

void choose_platform_defaults() {
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray(windows_platform_default()));
#endif
}

bool lacks_display(const DisplaySetting& setting) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    if (!setting.qt_qpa_platform.isEmpty() || !setting.display.isEmpty() ||
        !setting.wayland_display.isEmpty())
        return false;
    // Qt reads -platform, and --platform alike, from the arguments (the program's name first).
    for (qsizetype i = 1; i < setting.arguments.size(); ++i) {
        const QString& argument = setting.arguments.at(i);
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return false;
    }
    return true;
#else
    Q_UNUSED(setting);
    return false;
#endif
}

namespace {

DisplaySetting this_process(int argc, char* argv[]) {
    DisplaySetting setting;
    for (int i = 0; i < argc; ++i)
        setting.arguments << QString::fromLocal8Bit(argv[i]);
    setting.qt_qpa_platform = qgetenv("QT_QPA_PLATFORM");
    setting.display = qgetenv("DISPLAY");
    setting.wayland_display = qgetenv("WAYLAND_DISPLAY");
    return setting;
}

} // namespace

bool lacks_display(int argc, char* argv[]) {
    return lacks_display(this_process(argc, argv));
}

bool would_use_x11(const DisplaySetting& setting) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    if (!setting.qt_qpa_platform.isEmpty() || setting.display.isEmpty() ||
        !setting.wayland_display.isEmpty())
        return false;
    for (qsizetype i = 1; i < setting.arguments.size(); ++i) {
        const QString& argument = setting.arguments.at(i);
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return false;
    }
    return true;
#else
    Q_UNUSED(setting);
    return false;
#endif
}

bool x_server_answers(const QByteArray& display) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // libxcb, as Qt's X11 platform connects; opened here rather than linked, so that the
    // program needs it no more than Qt does.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr)
        return true;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto has_error = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool answers = true;
    if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
        void* connection = connect(display.constData(), nullptr);
        answers = has_error(connection) == 0;
        // A connection that failed is still freed by xcb_disconnect.
        disconnect(connection);
    }
    ::dlclose(xcb);
    return answers;
#else
    Q_UNUSED(display);
    return true;
#endif
}

bool lacks_x_server(int argc, char* argv[]) {
    const DisplaySetting setting = this_process(argc, argv);
    // In a Wayland session Qt may pick Wayland, whatever DISPLAY says.
    return would_use_x11(setting) && qgetenv("XDG_SESSION_TYPE") != "wayland" &&
           !x_server_answers(setting.display);
}

QByteArray no_x_server_message(const QByteArray& display) {
    return "settings_gui: the settings window needs a graphical desktop, but no X server "
           "answers at DISPLAY=" +
           display + ".\n";
}

const char* no_display_message() {
    return "settings_gui: the settings window needs a graphical desktop, and none was found "
           "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n";
}

} // namespace hotkeys
