#pragma once

#include "settings/config_document.h"

#include <QFrame>
#include <QPersistentModelIndex>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace hotkeys {

class HotkeyRecorder;

// The edit form: a mode's name, hotkey and prompt. It knows which row's record it shows and, for
// each field, the record's value and the box's text when it showed the record (or last took it
// in): a field whose box holds that text still (never typed into, a cancelled recording, text put
// back) is not edited and gives the record's own value back, so that an Update without edits
// changes nothing but white space around the prompt, and a value that is not text (or no value)
// stays as it is.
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
    // The edited fields whose values in the record at `index` are neither those the form showed
    // nor the form's own: another program changed them since, otherwise. In the order name,
    // hotkey, prompt.
    std::vector<ConfigDocument::Field> changed_on_both(const ConfigDocument& doc,
                                                       std::size_t index) const;
    // The boxes of `fields` show the values of the record at `index`, which they then give.
    void take_record_values(const ConfigDocument& doc, std::size_t index,
                            const std::vector<ConfigDocument::Field>& fields);
    // After an Update stored the form into the record at `index`: its values now are those the
    // form shows, and what the boxes hold counts as no edit.
    void take_stored(const ConfigDocument& doc, std::size_t index);
    // The row whose record the form shows, invalid when none (or it is gone).
    const QPersistentModelIndex& shown_row() const { return shown_row_; }
    // Whether the form was filled from a record (show_record()) and not cleared since; its
    // row may be gone.
    bool shows_record() const { return shows_record_; }

    // The name as typed.
    QString typed_name() const;
    // Whether the name was edited since show_record() (always, when no record is shown).
    bool name_edited() const;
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
    // A field of the shown record: the record's text there when the form showed it (none when it
    // holds no text), the box's text then, and the record's text that the field gives while not
    // edited (take_unedited() finds it anew).
    struct Kept {
        std::optional<std::string> shown_value;
        QString shown_text;
        std::optional<std::string> own;
    };
    std::optional<Kept>& kept(ConfigDocument::Field field);
    const std::optional<Kept>& kept(ConfigDocument::Field field) const;
    // The box's text, the prompt's with its line breaks as line feeds.
    QString box_text(ConfigDocument::Field field) const;
    bool edited(ConfigDocument::Field field) const;
    // name(), hotkey() or prompt().
    std::optional<std::string> value(ConfigDocument::Field field) const;
    void show_value(ConfigDocument::Field field, std::optional<std::string> value);

    std::optional<Kept> kept_name_;
    std::optional<Kept> kept_hotkey_;
    std::optional<Kept> kept_prompt_;
};

} // namespace hotkeys
