#include "platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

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

bool lacks_display(int argc, char* argv[]) {
    DisplaySetting setting;
    for (int i = 0; i < argc; ++i)
        setting.arguments << QString::fromLocal8Bit(argv[i]);
    setting.qt_qpa_platform = qgetenv("QT_QPA_PLATFORM");
    setting.display = qgetenv("DISPLAY");
    setting.wayland_display = qgetenv("WAYLAND_DISPLAY");
    return lacks_display(setting);
}

const char* no_display_message() {
    return "settings_gui: the settings window needs a graphical desktop, and none was found "
           "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n";
}

} // namespace hotkeys
