#pragma once

#include "gui/dialogs.h"

#include <QPointer>
#include <QWidget>

namespace hotkeys {

// Dialogs shown as QMessageBox windows over `parent`.
class MessageBoxDialogs : public Dialogs {
public:
    explicit MessageBoxDialogs(QWidget* parent);

    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_information(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    Choice ask_choice(const QString& title, const QString& text, const QString& first,
                      const QString& second, const QString& cancel) override;

private:
    // Not owned; becomes null when the widget is destroyed, so later boxes open without a parent.
    QPointer<QWidget> parent_;
};

} // namespace hotkeys
