#pragma once

#include "config_document.h"

#include <QFrame>
#include <QPersistentModelIndex>

#include <optional>
#include <string>

class QLineEdit;
class QPlainTextEdit;

namespace hotkeys {

class HotkeyRecorder;

// The edit form: a mode's name, hotkey and prompt. It knows which row's record it shows and which
// fields the user edited since: a field not edited gives that record's own value back, so that an
// Update without edits changes nothing but white space around the prompt, and a value that is not
// text (or no value) stays as it is.
class ModeForm : public QFrame {
    Q_OBJECT

public:
    explicit ModeForm(QWidget* parent = nullptr);

    QLineEdit* name_field() const { return name_var_; }
    QLineEdit* hotkey_field() const { return hotkey_var_; }
    QPlainTextEdit* prompt_field() const { return prompt_text_; }
    // Fills the Hotkey entry with keys pressed.
    HotkeyRecorder* hotkey_recorder() const { return recorder_; }

    // Shows the record at `index` in `doc`'s modes, that of `row` (a missing or non-text field
    // leaves its box empty).
    void show_record(const ConfigDocument& doc, std::size_t index,
                     const QPersistentModelIndex& row);
    // Empties the fields; the form then shows no record.
    void clear();
    // The fields not edited since show_record() give the values of the record at `index` as it
    // is now, which another program may have changed since it was shown; the boxes stay as
    // they are.
    void take_unedited(const ConfigDocument& doc, std::size_t index);
    // The row whose record the form shows, invalid when none (or it is gone).
    const QPersistentModelIndex& shown_row() const { return shown_row_; }
    // Whether the form was filled from a record (show_record()) and not cleared since; its
    // row may be gone.
    bool shows_record() const { return shows_record_; }

    // The name as typed.
    QString typed_name() const;
    // Whether the name was edited since show_record() (always, when no record is shown).
    bool name_edited() const { return !kept_name_; }
    // The three values as a record stores them. A field not edited since show_record() gives the
    // record's own text (the prompt trimmed as a typed one would be), or none when the record
    // holds no text there (a number, a list, null, or no member at all): the record keeps that
    // value. An edited prompt is trimmed, with its line breaks as line feeds.
    std::optional<std::string> name() const;
    std::optional<std::string> hotkey() const;
    std::optional<std::string> prompt() const;

private:
    QLineEdit* name_var_;
    QLineEdit* hotkey_var_;
    QPlainTextEdit* prompt_text_;
    HotkeyRecorder* recorder_;
    QPersistentModelIndex shown_row_;
    bool shows_record_ = false;
    // A field of the shown record that the user has not edited since it was shown: the record's
    // own text there, none when it holds no text.
    struct Unedited {
        std::optional<std::string> own;
    };
    std::optional<Unedited> kept_name_;
    std::optional<Unedited> kept_hotkey_;
    std::optional<Unedited> kept_prompt_;
};

} // namespace hotkeys
