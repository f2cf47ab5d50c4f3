#include "app_identity.h"
#include "settings_app.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    hotkeys::set_application_identity();
    QWidget root;
    hotkeys::SettingsApp settings(&root);
    // A config.json that cannot be used has been reported; end without touching it.
    if (!settings.is_usable())
        return 1;
    root.show();
    return app.exec();
}
