#include "app_identity.h"
#include "platform_choice.h"
#include "settings_app.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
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
