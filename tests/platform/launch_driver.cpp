// Runs the settings program as its entry point does, with every dialog answered by printing it,
// and presses the launch button once the window is shown. Used to check what outlives the
// settings program after a launch.
#include "gui/dialogs.h"
#include "gui/settings_app.h"
#include "platform/platform_choice.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

class PrintingDialogs : public hotkeys::Dialogs {
    static void print(const char* kind, const QString& title, const QString& text) {
        std::printf("%s: %s: %s\n", kind, qPrintable(title), qPrintable(text));
        std::fflush(stdout);
    }

public:
    void show_error(const QString& t, const QString& x) override { print("error", t, x); }
    void show_warning(const QString& t, const QString& x) override { print("warning", t, x); }
    void show_information(const QString& t, const QString& x) override {
        print("information", t, x);
    }
    bool ask_yes_no(const QString& t, const QString& x) override {
        print("question", t, x);
        return false;
    }
    Choice ask_choice(const QString& t, const QString& x, const QString&, const QString&,
                      const QString&) override {
        print("choice", t, x);
        return Choice::Cancel;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    hotkeys::choose_platform_defaults();
    QApplication app(argc, argv);
    PrintingDialogs dialogs;
    QWidget root;
    hotkeys::SettingsApp settings(&root, &dialogs);
    if (!settings.is_usable())
        return 1;
    root.show();
    QTimer::singleShot(0, &root, [&root] {
        root.findChild<QPushButton*>(QStringLiteral("launch_button"))->click();
    });
    return app.exec();
}
