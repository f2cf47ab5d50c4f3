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
    // A question with three buttons, named `first`, `second` and `cancel`; dismissing it counts
    // as the last.
    enum class Choice { First, Second, Cancel };
    virtual Choice ask_choice(const QString& title, const QString& text, const QString& first,
                              const QString& second, const QString& cancel) = 0;
};

} // namespace hotkeys
