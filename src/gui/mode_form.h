#pragma once

#include "config_document.h"

#include <QFrame>
#include <QPersistentModelIndex>

#include <optional>
#include <string>

class QLineEdit;
class QPlainTextEdit;

namespace hotkeys {

// The edit form: a mode's name, hotkey and prompt. It knows which row's record it shows and which
// fields the user edited since: a field not edited gives that record's own value back, so that an
// Update without edits changes nothing.
class ModeForm : public QFrame {
    Q_OBJECT

public:
    explicit ModeForm(QWidget* parent = nullptr);

    QLineEdit* name_field() const { return name_var_; }
    QLineEdit* hotkey_field() const { return hotkey_var_; }
    QPlainTextEdit* prompt_field() const { return prompt_text_; }

    // Shows the record of `row` (a missing or non-text field leaves its box empty).
    void show_record(const Json& record, const QPersistentModelIndex& row);
    // Empties the fields; the form then shows no record.
    void clear();
    // The row whose record the form shows, invalid when none (or it is gone).
    const QPersistentModelIndex& shown_row() const { return shown_row_; }

    // The name as typed.
    QString typed_name() const;
    // The three values as a record stores them. A field not edited since show_record() gives the
    // record's own value (the prompt trimmed as a typed one would be); an edited prompt is
    // trimmed, with its line breaks as line feeds.
    std::string name() const;
    std::string hotkey() const;
    std::string prompt() const;

private:
    QLineEdit* name_var_;
    QLineEdit* hotkey_var_;
    QPlainTextEdit* prompt_text_;
    QPersistentModelIndex shown_row_;
    // The shown record's own values while their fields have not been edited since.
    std::optional<std::string> kept_name_;
    std::optional<std::string> kept_hotkey_;
    std::optional<std::string> kept_prompt_;
};

} // namespace hotkeys
