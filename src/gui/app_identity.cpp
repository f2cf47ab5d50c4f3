#include "app_identity.h"

#include <QGuiApplication>
#include <QString>

namespace hotkeys {

QIcon application_icon() {
    return QIcon(QStringLiteral(":/icons/settings_gui.svg"));
}

void set_application_identity() {
    QGuiApplication::setWindowIcon(application_icon());
    // The installed entry is <id>.desktop; on Wayland this becomes the window's app_id.
    QGuiApplication::setDesktopFileName(QStringLiteral(SETTINGS_GUI_DESKTOP_ID));
}

} // namespace hotkeys
