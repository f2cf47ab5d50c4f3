#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>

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
    }
    void show_warning(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("warning"), title, text});
    }
    void show_information(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("information"), title, text});
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        shown.append({QStringLiteral("question"), title, text});
        // An unscripted question counts as dismissed, which means no.
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    QList<Shown> shown;
    QList<bool> answers;
};
