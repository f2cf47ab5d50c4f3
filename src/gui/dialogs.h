#pragma once

#include <QString>

namespace hotkeys {

// The modal dialogs the settings window opens. Each call returns once the user has dismissed
// the dialog. Tests give scripted answers through their own implementation.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual void show_information(const QString& title, const QString& text) = 0;
    // True for Yes; No and dismissing the question count as no.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
};

} // namespace hotkeys
