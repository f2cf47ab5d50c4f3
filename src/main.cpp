#include "gui/settings_app.h"
#include "platform/app_identity.h"
#include "platform/platform_choice.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Without a desktop to connect to, Qt would abort with a core dump and advice to reinstall:
    // one plain line says what is missing instead. Checked before config.json is read, which a
    // packaged build's first start would make from its example.
    if (hotkeys::lacks_display(argc, argv)) {
        std::fputs(hotkeys::no_display_message(), stderr);
        return 1;
    }
    // The same where DISPLAY and WAYLAND_DISPLAY name desktops that are not there.
    const QByteArray unreachable = hotkeys::unreachable_desktop_message(argc, argv);
    if (!unreachable.isEmpty()) {
        std::fputs(unreachable.constData(), stderr);
        return 1;
    }
    // config.json is read and parsed on a thread of its own while the toolkit starts; the window
    // takes the result once it is built, and appears with the list filled.
    auto loading = hotkeys::SettingsApp::load_in_background();
    hotkeys::choose_platform_defaults();
    QApplication app(argc, argv);
    hotkeys::set_application_identity();
    QWidget root;
    hotkeys::SettingsApp settings(&root, nullptr, std::move(loading));
    // A config.json that cannot be used has been reported; end without touching it.
    if (!settings.is_usable())
        return 1;
    root.show();
    return app.exec();
}
