// The settings program as src/main.cpp starts it, except that it ends once its window has been
// shown: the subject of the start-up benchmark.
#include "gui/settings_app.h"
#include "platform/app_identity.h"
#include "shown_signal.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    auto loading = hotkeys::SettingsApp::load_in_background();
    QApplication app(argc, argv);
    hotkeys::set_application_identity();
    QWidget root;
    hotkeys::SettingsApp settings(&root, nullptr, std::move(loading));
    if (!settings.is_usable())
        return 1;
    bench::ShownSignal shown(&root);
    root.show();
    return app.exec();
}
