#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>

#include <functional>

// Records every dialog the window opens and answers yes/no questions from a script, so that no
// test ever waits on a real message box.
class ScriptedDialogs : public hotkeys::Dialogs {
public:
    struct Shown {
        QString kind; // "error", "warning", "information" or "question"
        QString title;
        QString text;
    };

    void show_error(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("error"), title, text});
        opened();
    }
    void show_warning(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("warning"), title, text});
        opened();
    }
    void show_information(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("information"), title, text});
        opened();
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("question"), title, text});
        opened();
        // An unscripted question counts as dismissed, which means no.
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    QList<Shown> shown;
    QList<bool> answers;
    // Runs while each dialog is open, before it is answered: what happens meanwhile, such as
    // another program writing config.json or the list being painted.
    std::function<void(const Shown&)> while_open;

private:
    void opened() {
        if (while_open)
            while_open(shown.last());
    }
};
