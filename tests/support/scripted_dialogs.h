#pragma once

#include "gui/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Records every dialog the window opens and answers its questions from a script, so that no
// test ever waits on a real message box.
class ScriptedDialogs : public hotkeys::Dialogs {
public:
    struct Shown {
        QString kind; // "error", "warning", "information", "question" or "choice"
        QString title;
        QString text;
        // A choice's three buttons.
        QStringList buttons;
    };

    void show_error(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("error"), title, text, {}});
        opened();
    }
    void show_warning(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("warning"), title, text, {}});
        opened();
    }
    void show_information(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("information"), title, text, {}});
        opened();
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("question"), title, text, {}});
        opened();
        // An unscripted question counts as dismissed, which means no.
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    Choice ask_choice(const QString& title, const QString& text, const QString& first,
                      const QString& second, const QString& cancel) override {
        shown.append({QStringLiteral("choice"), title, text, {first, second, cancel}});
        opened();
        // An unscripted choice counts as dismissed, which cancels.
        return choices.isEmpty() ? Choice::Cancel : choices.takeFirst();
    }

    QList<Shown> shown;
    QList<bool> answers;
    QList<Choice> choices;
    // Runs while each dialog is open, before it is answered: what happens meanwhile, such as
    // another program writing config.json or the list being painted.
    std::function<void(const Shown&)> while_open;

private:
    void opened() {
        if (while_open)
            while_open(shown.last());
    }
};
