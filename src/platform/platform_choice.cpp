#include "platform/platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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

namespace {

// Whether the platform is left to Qt to pick: none named by QT_QPA_PLATFORM or -platform.
bool picked_by_qt(const DisplaySetting& setting) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    if (!setting.qt_qpa_platform.isEmpty())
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

} // namespace

bool lacks_display(const DisplaySetting& setting) {
    return picked_by_qt(setting) && setting.display.isEmpty() && setting.wayland_display.isEmpty();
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

const char* no_display_message() {
    return "settings_gui: the settings window needs a graphical desktop, and none was found "
           "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n";
}

bool would_try_wayland(const DisplaySetting& setting) {
    return picked_by_qt(setting) && !setting.wayland_display.isEmpty();
}

bool would_try_x11(const DisplaySetting& setting) {
    return picked_by_qt(setting) && !setting.display.isEmpty();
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

bool wayland_compositor_answers(const QByteArray& name, const QByteArray& runtime_dir) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // As libwayland-client finds the socket: an absolute name as it is, any other in the
    // runtime directory.
    const bool absolute = name.startsWith('/');
    if (!absolute && runtime_dir.isEmpty())
        return false;
    const QByteArray path = absolute ? name : runtime_dir + '/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true;
    const bool answers =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return answers;
#else
    Q_UNUSED(name);
    Q_UNUSED(runtime_dir);
    return true;
#endif
}

QByteArray unreachable_desktop_message(int argc, char* argv[]) {
    const DisplaySetting setting = this_process(argc, argv);
    const bool wayland = would_try_wayland(setting);
    const bool x11 = would_try_x11(setting);
    // In a Wayland session without WAYLAND_DISPLAY, Qt tries the compositor's default socket.
    if (!wayland && qgetenv("XDG_SESSION_TYPE") == "wayland")
        return {};
    if ((!wayland && !x11) ||
        (wayland &&
         wayland_compositor_answers(setting.wayland_display, qgetenv("XDG_RUNTIME_DIR"))) ||
        (x11 && x_server_answers(setting.display)))
        return {};
    const QByteArray start = "settings_gui: the settings window needs a graphical desktop, but ";
    if (wayland && x11)
        return start +
               "neither a Wayland compositor at WAYLAND_DISPLAY=" + setting.wayland_display +
               " nor an X server at DISPLAY=" + setting.display + " answers.\n";
    if (wayland)
        return start +
               "no Wayland compositor answers at WAYLAND_DISPLAY=" + setting.wayland_display +
               ".\n";
    return start + "no X server answers at DISPLAY=" + setting.display + ".\n";
}

} // namespace hotkeys
