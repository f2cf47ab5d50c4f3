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

} // namespace hotkeys
