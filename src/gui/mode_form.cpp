#include "gui/mode_form.h"

#include "gui/hotkey_recorder.h"
#include "gui/line_break_keys.h"
#include "json/utf8_text.h"
#include "settings/prompt_trim.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <limits>

namespace hotkeys {
namespace {

using Field = ConfigDocument::Field;

} // namespace

ModeForm::ModeForm(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("form_frame"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setColumnStretch(1, 1);
    name_var_ = new QLineEdit(this);
    name_var_->setObjectName(QStringLiteral("name_var"));
    hotkey_var_ = new QLineEdit(this);
    hotkey_var_->setObjectName(QStringLiteral("hotkey_var"));
    // Names and hotkeys are free text of any length; the entry's default limit would cut them.
    for (QLineEdit* entry : {name_var_, hotkey_var_})
        entry->setMaxLength(std::numeric_limits<int>::max());
    // Recording sets the entry's text as typing does. A cancelled one puts back the very text it
    // emptied, which is then no edit.
    recorder_ = new HotkeyRecorder(hotkey_var_);
    prompt_text_ = new QPlainTextEdit(this);
    prompt_text_->setObjectName(QStringLiteral("prompt_text"));
    prompt_text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    prompt_text_->setWordWrapMode(QTextOption::WordWrap);
    // Tab moves on to the buttons instead of typing a tab into the prompt.
    prompt_text_->setTabChangesFocus(true);
    new LineBreakKeys(prompt_text_);
    {
        const int margins = static_cast<int>(prompt_text_->document()->documentMargin() * 2);
        const int frame = prompt_text_->frameWidth() * 2;
        prompt_text_->setFixedHeight(prompt_text_->fontMetrics().lineSpacing() * 5 + margins +
                                     frame);
    }
    const struct {
        const char* text;
        const char* object_name;
        QWidget* field;
        Qt::Alignment alignment;
    } rows[] = {
        {"Name:", "name_label", name_var_, Qt::AlignLeft | Qt::AlignVCenter},
        {"Hotkey:", "hotkey_label", hotkey_var_, Qt::AlignLeft | Qt::AlignVCenter},
        {"Prompt:", "prompt_label", prompt_text_, Qt::AlignLeft | Qt::AlignTop},
    };
    int row = 0;
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.text), this);
        label->setObjectName(QString::fromLatin1(r.object_name));
        label->setBuddy(r.field);
        label->setContentsMargins(5, 2, 5, 2);
        grid->addWidget(label, row, 0, r.alignment);
        grid->addWidget(r.field, row, 1);
        ++row;
    }
    setTabOrder(name_var_, hotkey_var_);
    setTabOrder(hotkey_var_, prompt_text_);
}

std::optional<ModeForm::Kept>& ModeForm::kept(Field field) {
    switch (field) {
    case Field::Name:
        return kept_name_;
    case Field::Hotkey:
        return kept_hotkey_;
    case Field::Prompt:
        break;
    }
    return kept_prompt_;
}

const std::optional<ModeForm::Kept>& ModeForm::kept(Field field) const {
    return const_cast<ModeForm*>(this)->kept(field);
}

QString ModeForm::box_text(Field field) const {
    switch (field) {
    case Field::Name:
        return name_var_->text();
    case Field::Hotkey:
        return hotkey_var_->text();
    case Field::Prompt:
        break;
    }
    // toPlainText() would turn no-break spaces into plain ones; the raw text keeps every
    // character and only the block separators need to become line feeds.
    QString text = prompt_text_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

bool ModeForm::edited(Field field) const {
    // Any change to a field, by typing, pasting, recording or an assistive tool, makes it the
    // user's text, unless it has been put back as it was.
    const std::optional<Kept>& field_kept = kept(field);
    return !field_kept || box_text(field) != field_kept->shown_text;
}

bool ModeForm::name_edited() const {
    return edited(Field::Name);
}

void ModeForm::show_value(Field field, std::optional<std::string> value) {
    const QString text = to_qstring(value.value_or(std::string()));
    switch (field) {
    case Field::Name:
        name_var_->setText(text);
        break;
    case Field::Hotkey:
        hotkey_var_->setText(text);
        break;
    case Field::Prompt:
        prompt_text_->setPlainText(text);
        break;
    }
    kept(field) = Kept{value, box_text(field), value};
}

void ModeForm::show_record(const ConfigDocument& doc, std::size_t index,
                           const QPersistentModelIndex& row) {
    for (const Field field : {Field::Name, Field::Hotkey, Field::Prompt})
        show_value(field, doc.field_text(index, field));
    shown_row_ = row;
    shows_record_ = true;
}

void ModeForm::clear() {
    name_var_->clear();
    hotkey_var_->clear();
    prompt_text_->clear();
    // The form shows no record now: every field counts as edited.
    kept_name_.reset();
    kept_hotkey_.reset();
    kept_prompt_.reset();
    shown_row_ = QPersistentModelIndex();
    shows_record_ = false;
}

void ModeForm::take_unedited(const ConfigDocument& doc, std::size_t index) {
    for (const Field field : {Field::Name, Field::Hotkey, Field::Prompt}) {
        if (std::optional<Kept>& field_kept = kept(field); field_kept && !edited(field))
            field_kept->own = doc.field_text(index, field);
    }
}

std::vector<Field> ModeForm::changed_on_both(const ConfigDocument& doc, std::size_t index) const {
    std::vector<Field> changed;
    for (const Field field : {Field::Name, Field::Hotkey, Field::Prompt}) {
        const std::optional<Kept>& field_kept = kept(field);
        if (!field_kept || !edited(field))
            continue;
        const std::optional<std::string> stored = doc.field_text(index, field);
        // The same change on both sides is no conflict.
        if (stored != field_kept->shown_value && stored != value(field))
            changed.push_back(field);
    }
    return changed;
}

void ModeForm::take_record_values(const ConfigDocument& doc, std::size_t index,
                                  const std::vector<Field>& fields) {
    for (const Field field : fields)
        show_value(field, doc.field_text(index, field));
}

void ModeForm::take_stored(const ConfigDocument& doc, std::size_t index) {
    if (!shows_record_)
        return;
    for (const Field field : {Field::Name, Field::Hotkey, Field::Prompt}) {
        std::optional<std::string> value = doc.field_text(index, field);
        kept(field) = Kept{value, box_text(field), value};
    }
}

QString ModeForm::typed_name() const {
    return name_var_->text();
}

std::optional<std::string> ModeForm::value(Field field) const {
    switch (field) {
    case Field::Name:
        return name();
    case Field::Hotkey:
        return hotkey();
    case Field::Prompt:
        break;
    }
    return prompt();
}

std::optional<std::string> ModeForm::name() const {
    return !edited(Field::Name) ? kept_name_->own : from_qstring(name_var_->text());
}

std::optional<std::string> ModeForm::hotkey() const {
    return !edited(Field::Hotkey) ? kept_hotkey_->own : from_qstring(hotkey_var_->text());
}

std::optional<std::string> ModeForm::prompt() const {
    if (!edited(Field::Prompt)) {
        if (!kept_prompt_->own)
            return std::nullopt;
        // The record's own prompt, trimmed as typed text would be. Trimmed as the document
        // holds it, never through a QString: a lone surrogate in it stays one.
        return std::string(trim_prompt(*kept_prompt_->own));
    }
    return std::string(trim_prompt(from_qstring(box_text(Field::Prompt))));
}

} // namespace hotkeys
