#include "config_file.h"
#include "resource_path.h"
#include "settings_app.h"

#include <QApplication>
#include <QWidget>

#include <future>

int main(int argc, char* argv[]) {
    // config.json is read and parsed on a thread of its own while the toolkit starts; the window
    // takes the result once it is built, and appears with the list filled.
    auto loading = std::async(std::launch::async, [] {
        return hotkeys::ConfigFile::load(hotkeys::resource_path(QStringLiteral("config.json")));
    });
    QApplication app(argc, argv);
    QWidget root;
    hotkeys::SettingsApp settings(&root, nullptr, std::move(loading));
    // A config.json that cannot be used has been reported; end without touching it.
    if (!settings.is_usable())
        return 1;
    root.show();
    return app.exec();
}
