#include "mode_form.h"

#include "hotkey_recorder.h"
#include "line_break_keys.h"
#include "prompt_trim.h"
#include "utf8_text.h"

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
    // emptied, so Update stores what it would have before; an entry that was empty (a hotkey
    // that is no text) never changes, and keeps the record's own value.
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

    // Any change to a field, by typing, pasting or an assistive tool, makes it the user's text.
    connect(name_var_, &QLineEdit::textChanged, this, [this] { kept_name_.reset(); });
    connect(hotkey_var_, &QLineEdit::textChanged, this, [this] { kept_hotkey_.reset(); });
    connect(prompt_text_, &QPlainTextEdit::textChanged, this, [this] { kept_prompt_.reset(); });
}

void ModeForm::show_record(const ConfigDocument& doc, std::size_t index,
                           const QPersistentModelIndex& row) {
    auto name = doc.field_text(index, Field::Name);
    auto hotkey = doc.field_text(index, Field::Hotkey);
    auto prompt = doc.field_text(index, Field::Prompt);
    name_var_->setText(to_qstring(name.value_or(std::string())));
    hotkey_var_->setText(to_qstring(hotkey.value_or(std::string())));
    prompt_text_->setPlainText(to_qstring(prompt.value_or(std::string())));
    // Set after the fields, whose change signals drop them.
    kept_name_ = Unedited{std::move(name)};
    kept_hotkey_ = Unedited{std::move(hotkey)};
    kept_prompt_ = Unedited{std::move(prompt)};
    shown_row_ = row;
    shows_record_ = true;
}

void ModeForm::clear() {
    name_var_->clear();
    hotkey_var_->clear();
    prompt_text_->clear();
    // Boxes that were empty already sent no change signal: the form shows no record now.
    kept_name_.reset();
    kept_hotkey_.reset();
    kept_prompt_.reset();
    shown_row_ = QPersistentModelIndex();
    shows_record_ = false;
}

void ModeForm::take_unedited(const ConfigDocument& doc, std::size_t index) {
    using Field = ConfigDocument::Field;
    if (kept_name_)
        kept_name_->own = doc.field_text(index, Field::Name);
    if (kept_hotkey_)
        kept_hotkey_->own = doc.field_text(index, Field::Hotkey);
    if (kept_prompt_)
        kept_prompt_->own = doc.field_text(index, Field::Prompt);
}

QString ModeForm::typed_name() const {
    return name_var_->text();
}

std::optional<std::string> ModeForm::name() const {
    return kept_name_ ? kept_name_->own : from_qstring(name_var_->text());
}

std::optional<std::string> ModeForm::hotkey() const {
    return kept_hotkey_ ? kept_hotkey_->own : from_qstring(hotkey_var_->text());
}

std::optional<std::string> ModeForm::prompt() const {
    if (kept_prompt_) {
        if (!kept_prompt_->own)
            return std::nullopt;
        // The record's own prompt, trimmed as typed text would be. Trimmed as the document
        // holds it, never through a QString: a lone surrogate in it stays one.
        return std::string(trim_prompt(*kept_prompt_->own));
    }
    // toPlainText() would turn no-break spaces into plain ones; the raw text keeps every
    // character and only the block separators need to become line feeds.
    QString text = prompt_text_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return std::string(trim_prompt(from_qstring(text)));
}

} // namespace hotkeys
