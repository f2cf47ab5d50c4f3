#include "gui/message_box_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace hotkeys {
namespace {

QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    // Messages quote mode names and paths; never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

MessageBoxDialogs::MessageBoxDialogs(QWidget* parent) : parent_(parent) {}

void MessageBoxDialogs::show_error(const QString& title, const QString& text) {
    run_box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxDialogs::show_warning(const QString& title, const QString& text) {
    run_box(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxDialogs::show_information(const QString& title, const QString& text) {
    run_box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxDialogs::ask_yes_no(const QString& title, const QString& text) {
    // No is the default button, so that a stray Enter never deletes a mode.
    return run_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) == QMessageBox::Yes;
}

Dialogs::Choice MessageBoxDialogs::ask_choice(const QString& title, const QString& text,
                                              const QString& first, const QString& second,
                                              const QString& cancel) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent_);
    box.setTextFormat(Qt::PlainText);
    // A screen reader reads the whole question with the box, not only its title.
    box.setAccessibleDescription(text);
    QPushButton* first_button = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton* second_button = box.addButton(second, QMessageBox::AcceptRole);
    QPushButton* cancel_button = box.addButton(cancel, QMessageBox::RejectRole);
    // Escape and closing the box cancel; so does a stray Enter.
    box.setEscapeButton(cancel_button);
    box.setDefaultButton(cancel_button);
    box.exec();
    if (box.clickedButton() == first_button)
        return Choice::First;
    if (box.clickedButton() == second_button)
        return Choice::Second;
    return Choice::Cancel;
}

} // namespace hotkeys
