#include "settings_app.h"

#include "config_file.h"
#include "config_merge.h"
#include "dialogs.h"
#include "line_break_keys.h"
#include "message_box_dialogs.h"
#include "mode_list.h"
#include "mode_marks.h"
#include "mode_tree.h"
#include "prompt_trim.h"
#include "resource_path.h"
#include "service_launcher.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace hotkeys {
namespace {

const QString warning_title = QStringLiteral("Warning");
const QString error_title = QStringLiteral("Error");
const QString changed_title = QStringLiteral("Confirm Save");

// Role under which a row keeps its identifier, the position of its record in `modes`.
constexpr int record_role = Qt::UserRole;

QFrame* make_frame(QWidget* parent, const char* object_name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(object_name));
    return frame;
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* object_name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A row of the mode list. It answers the name and hotkey columns and the row's identifier
// from values of its own instead of the general per-column, per-role storage of a
// QTreeWidgetItem, which takes several allocations a row and made rebuilding a long list slow.
// Rows are only ever read: the list is rebuilt, never edited in place.
//
// A cell may carry a note, a fault of the record or a hotkey other modes use too: it then shows
// the warning icon, with the note as tooltip and as accessible description. The notes' words are
// made when the view asks for them.
class ModeItem : public QTreeWidgetItem {
public:
    ModeItem(QString name, QString hotkey, std::size_t record, const ModeMarks* marks,
             const QIcon* icon)
        : name_(std::move(name)), hotkey_(std::move(hotkey)), record_(record), marks_(marks),
          icon_(icon) {
        // Rows take no drops themselves, so a dragged row always lands between two.
        setFlags(flags() & ~Qt::ItemIsDropEnabled);
    }

    QVariant data(int column, int role) const override {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (column == 0)
                return name_;
            if (column == 1)
                return hotkey_;
            break;
        case record_role:
            if (column == 0)
                return QVariant::fromValue(static_cast<qulonglong>(record_));
            break;
        case Qt::DecorationRole:
            if (is_marked(column))
                return *icon_;
            break;
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            if (is_marked(column))
                return to_qstring(column == 0 ? marks_->fault_note(record_)
                                              : marks_->conflict_note(record_));
            break;
        default:
            break;
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    bool is_marked(int column) const {
        return column == 0 ? marks_->has_fault(record_)
                           : column == 1 && marks_->has_conflict(record_);
    }

    QString name_, hotkey_;
    std::size_t record_;
    const ModeMarks* marks_;
    const QIcon* icon_;
};

} // namespace

SettingsApp::SettingsApp(QWidget* root_window, Dialogs* dialogs)
    : QObject(root_window), root(root_window), dialogs_(dialogs) {
    if (dialogs_ == nullptr) {
        own_dialogs_ = std::make_unique<MessageBoxDialogs>(root);
        dialogs_ = own_dialogs_.get();
    }
    root->setWindowTitle(QStringLiteral("Hotkey Settings Manager"));
    config_path = resource_path(QStringLiteral("config.json"));
    build_window();
    load_config();
    if (usable_)
        populate_tree();
}

SettingsApp::~SettingsApp() {
    // The rows point to the marks, which go with this object: no row may outlive them.
    tree->clear();
}

void SettingsApp::build_window() {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The mode list.
    tree_frame = make_frame(root, "tree_frame");
    auto* tree_layout = new QVBoxLayout(tree_frame);
    tree_layout->setContentsMargins(10, 10, 10, 10);
    tree = new ModeTree(tree_frame);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setColumnCount(2);
    tree->setHeaderLabels({QStringLiteral("Mode Name"), QStringLiteral("Hotkey")});
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAccessibleName(QStringLiteral("Modes"));
    tree->header()->setResizeContentsPrecision(200);
    tree->viewport()->installEventFilter(this);
    tree_layout->addWidget(tree);

    // The list's context menu: moving the topmost selected mode. No shortcuts of its own.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu itself is made when first asked for: a window less to make at start-up.
    move_up_action = new QAction(QStringLiteral("Move Up"), tree);
    move_up_action->setObjectName(QStringLiteral("move_up_action"));
    move_down_action = new QAction(QStringLiteral("Move Down"), tree);
    move_down_action->setObjectName(QStringLiteral("move_down_action"));
    update_move_actions();
    outer->addWidget(tree_frame);

    // The edit form.
    form_frame = make_frame(root, "form_frame");
    auto* grid = new QGridLayout(form_frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setColumnStretch(1, 1);
    name_var = new QLineEdit(form_frame);
    name_var->setObjectName(QStringLiteral("name_var"));
    hotkey_var = new QLineEdit(form_frame);
    hotkey_var->setObjectName(QStringLiteral("hotkey_var"));
    // Names and hotkeys are free text of any length; the entry's default limit would cut them.
    for (QLineEdit* entry : {name_var, hotkey_var})
        entry->setMaxLength(std::numeric_limits<int>::max());
    prompt_text = new QPlainTextEdit(form_frame);
    prompt_text->setObjectName(QStringLiteral("prompt_text"));
    prompt_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    prompt_text->setWordWrapMode(QTextOption::WordWrap);
    // Tab moves on to the buttons instead of typing a tab into the prompt.
    prompt_text->setTabChangesFocus(true);
    new LineBreakKeys(prompt_text);
    {
        const int margins = static_cast<int>(prompt_text->document()->documentMargin() * 2);
        const int frame = prompt_text->frameWidth() * 2;
        prompt_text->setFixedHeight(prompt_text->fontMetrics().lineSpacing() * 5 + margins + frame);
    }
    const struct {
        const char* text;
        const char* object_name;
        QWidget* field;
        Qt::Alignment alignment;
    } rows[] = {
        {"Name:", "name_label", name_var, Qt::AlignLeft | Qt::AlignVCenter},
        {"Hotkey:", "hotkey_label", hotkey_var, Qt::AlignLeft | Qt::AlignVCenter},
        {"Prompt:", "prompt_label", prompt_text, Qt::AlignLeft | Qt::AlignTop},
    };
    int row = 0;
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.text), form_frame);
        label->setObjectName(QString::fromLatin1(r.object_name));
        label->setBuddy(r.field);
        label->setContentsMargins(5, 2, 5, 2);
        grid->addWidget(label, row, 0, r.alignment);
        grid->addWidget(r.field, row, 1);
        ++row;
    }
    outer->addWidget(form_frame);

    // The action buttons: editing on the left, saving on the right.
    action_frame = make_frame(root, "action_frame");
    auto* actions = new QHBoxLayout(action_frame);
    actions->setContentsMargins(10, 10, 10, 10);
    auto* add_button = make_button(action_frame, QStringLiteral("Add New"), "add_button");
    auto* update_button =
        make_button(action_frame, QStringLiteral("Update Selected"), "update_button");
    auto* delete_button =
        make_button(action_frame, QStringLiteral("Delete Selected"), "delete_button");
    auto* save_button = make_button(action_frame, QStringLiteral("Save to JSON"), "save_button");
    actions->addWidget(add_button);
    actions->addWidget(update_button);
    actions->addWidget(delete_button);
    actions->addStretch(1);
    actions->addWidget(save_button);
    outer->addWidget(action_frame);

    // Extra height goes above the launch button, which stays at the bottom.
    outer->addStretch(1);
    auto* launch_frame = make_frame(root, "launch_frame");
    auto* launch_layout = new QHBoxLayout(launch_frame);
    launch_layout->setContentsMargins(10, 10, 10, 10);
    // "&&" shows a literal ampersand rather than marking a shortcut letter.
    auto* launch_button = make_button(
        launch_frame, QString::fromUtf8("\xF0\x9F\x9A\x80 Save && Launch Hotkey Service"),
        "launch_button");
    launch_layout->addStretch(1);
    launch_layout->addWidget(launch_button);
    launch_layout->addStretch(1);
    outer->addWidget(launch_frame);

    QWidget::setTabOrder(tree, name_var);
    QWidget::setTabOrder(name_var, hotkey_var);
    QWidget::setTabOrder(hotkey_var, prompt_text);
    QWidget::setTabOrder(prompt_text, add_button);
    QWidget::setTabOrder(add_button, update_button);
    QWidget::setTabOrder(update_button, delete_button);
    QWidget::setTabOrder(delete_button, save_button);
    QWidget::setTabOrder(save_button, launch_button);

    connect(tree, &QTreeWidget::itemSelectionChanged, this, &SettingsApp::on_tree_select);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &SettingsApp::update_move_actions);
    connect(tree, &QWidget::customContextMenuRequested, this, &SettingsApp::show_mode_menu);
    connect(move_up_action, &QAction::triggered, this, &SettingsApp::move_selected_up);
    connect(move_down_action, &QAction::triggered, this, &SettingsApp::move_selected_down);
    connect(tree, &ModeTree::row_dropped, this, &SettingsApp::move_row);
    connect(tree->header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0 && !sizing_name_column_)
            name_column_sized_by_user_ = true;
    });
    // Any change to a field, by typing, pasting or an assistive tool, makes it the user's text.
    connect(name_var, &QLineEdit::textChanged, this, [this] { kept_name_.reset(); });
    connect(hotkey_var, &QLineEdit::textChanged, this, [this] { kept_hotkey_.reset(); });
    connect(prompt_text, &QPlainTextEdit::textChanged, this, [this] { kept_prompt_.reset(); });
    connect(add_button, &QPushButton::clicked, this, &SettingsApp::add_mode);
    connect(update_button, &QPushButton::clicked, this, &SettingsApp::update_mode);
    connect(delete_button, &QPushButton::clicked, this, &SettingsApp::delete_mode);
    connect(save_button, &QPushButton::clicked, this, &SettingsApp::save_config);
    connect(launch_button, &QPushButton::clicked, this, &SettingsApp::launch_hotkey_service);
}

void SettingsApp::load_config() {
    ConfigFile::LoadResult result = ConfigFile::load(config_path);
    switch (result.status) {
    case ConfigFile::LoadStatus::Missing:
        dialogs_->show_error(error_title,
                             QStringLiteral("config.json not found at %1!").arg(config_path));
        config = std::move(result.document);
        last_bytes_.reset();
        return;
    case ConfigFile::LoadStatus::Unreadable:
    case ConfigFile::LoadStatus::Invalid:
        usable_ = false;
        config = default_document();
        dialogs_->show_error(error_title, result.problem);
        return;
    case ConfigFile::LoadStatus::Loaded:
        break;
    }
    config = std::move(result.document);
    last_bytes_ = std::move(result.bytes);
    const auto problems = ModeList::problems(config);
    if (!problems.empty()) {
        QString text = QStringLiteral("Some modes in config.json cannot be listed as they are:");
        // A dialog cannot show thousands of lines; name the first ones and count the rest.
        constexpr std::size_t shown = 20;
        for (std::size_t i = 0; i < problems.size() && i < shown; ++i)
            text += QStringLiteral("\n") + to_qstring(problems[i]);
        if (problems.size() > shown)
            text += QStringLiteral("\n...and %1 more.").arg(problems.size() - shown);
        text += QStringLiteral("\n\nThey are kept in the file unchanged.");
        dialogs_->show_warning(warning_title, text);
    }
}

void SettingsApp::save_config() {
    save();
}

bool SettingsApp::save() {
    // Another program may have written the file since the window read it: its changes are kept,
    // and where they and the window's meet, the user decides.
    ConfigMerge::Plan plan = ConfigMerge::plan_save(config_path, last_bytes_, config);
    const QString changed = QStringLiteral("config.json was changed by another program since it "
                                           "was opened");
    switch (plan.action) {
    case ConfigMerge::Plan::Action::WriteWindow:
    case ConfigMerge::Plan::Action::WriteMerged:
        break;
    case ConfigMerge::Plan::Action::AskModes:
        if (!dialogs_->ask_yes_no(changed_title,
                                  changed + QStringLiteral(", and its modes differ from the "
                                                           "window's.\nReplace them with the "
                                                           "window's modes?")))
            return false;
        break;
    case ConfigMerge::Plan::Action::AskInvalid:
        if (!dialogs_->ask_yes_no(changed_title,
                                  changed + QStringLiteral(", and it no longer holds settings:\n"
                                                           "%1\nReplace it with the window's "
                                                           "settings?")
                                                .arg(plan.problem)))
            return false;
        break;
    }
    const bool merged = plan.action == ConfigMerge::Plan::Action::WriteMerged ||
                        plan.action == ConfigMerge::Plan::Action::AskModes;
    auto result = ConfigFile::save(config_path, merged ? plan.document : config);
    if (!result.ok) {
        dialogs_->show_error(error_title,
                             QStringLiteral("Failed to save config.json:\n%1").arg(result.error));
        return false;
    }
    // The window now holds exactly what the file holds.
    last_bytes_ = std::move(result.bytes);
    if (merged) {
        config = std::move(plan.document);
        if (plan.modes_from_file)
            populate_tree();
    }
    dialogs_->show_information(QStringLiteral("Success"),
                               QStringLiteral("Configuration saved to config.json!"));
    return true;
}

void SettingsApp::populate_tree() {
    // The rows go before the marks they point to.
    tree->clear();
    // Faults and shared hotkeys are found anew at each rebuild, so marks follow the edits.
    marks_ = std::make_unique<ModeMarks>(config);
    // The style's icon is looked up once, when the first mark needs it.
    if (warning_icon_.isNull() && marks_->any())
        warning_icon_ = root->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    if (const Json* modes = ModeList::modes(config)) {
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(modes->size()));
        for (std::size_t i = 0; i < modes->size(); ++i) {
            const Json& record = (*modes)[i];
            // Elements that are not objects stay in the document but have no row.
            if (!record.is_object())
                continue;
            items.append(new ModeItem(to_qstring(ModeList::name_of(record)),
                                      to_qstring(ModeList::text_of(record, "hotkey")), i,
                                      marks_.get(), &warning_icon_));
        }
        tree->addTopLevelItems(items);
    }
    size_name_column();
    update_move_actions();
}

void SettingsApp::size_name_column() {
    // Wide enough for the names of the rows in view and a couple of hundred around them (more
    // would take long in a list of thousands, at every rebuild), but never so wide that the
    // hotkeys leave the list.
    const int content = static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(0);
    const int heading = tree->header()->sectionSizeHint(0);
    const int limit = tree->viewport()->width() * 3 / 5;
    sizing_name_column_ = true;
    tree->setColumnWidth(0, std::max(heading, std::min(content, limit)));
    sizing_name_column_ = false;
    name_column_sized_by_user_ = false;
}

bool SettingsApp::eventFilter(QObject* watched, QEvent* event) {
    // Until the user sizes the name column, it follows the list's width.
    if (watched == tree->viewport() && event->type() == QEvent::Resize &&
        !name_column_sized_by_user_)
        size_name_column();
    return QObject::eventFilter(watched, event);
}

std::optional<int> SettingsApp::selected_row() const {
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    int top = rows.front().row();
    for (const QModelIndex& index : rows)
        top = std::min(top, index.row());
    return top;
}

std::size_t SettingsApp::record_of_row(int row) const {
    return static_cast<std::size_t>(tree->topLevelItem(row)->data(0, record_role).toULongLong());
}

std::optional<std::size_t> SettingsApp::selected_record() const {
    const auto row = selected_row();
    if (!row)
        return std::nullopt;
    return record_of_row(*row);
}

std::string SettingsApp::form_name() const {
    return kept_name_ ? *kept_name_ : name_var->text().toStdString();
}

std::string SettingsApp::form_hotkey() const {
    return kept_hotkey_ ? *kept_hotkey_ : hotkey_var->text().toStdString();
}

std::string SettingsApp::form_prompt() const {
    if (kept_prompt_) {
        // The record's own prompt, trimmed as typed text would be; untouched when nothing goes.
        const QString own = to_qstring(*kept_prompt_);
        const QString trimmed = trim_prompt(own);
        return trimmed.size() == own.size() ? *kept_prompt_ : trimmed.toStdString();
    }
    // toPlainText() would turn no-break spaces into plain ones; the raw text keeps every
    // character and only the block separators need to become line feeds.
    QString text = prompt_text->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return trim_prompt(text).toStdString();
}

void SettingsApp::on_tree_select() {
    const auto index = selected_record();
    if (!index || reselecting_)
        return;
    const Json& record = (*ModeList::modes(config))[*index];
    const std::string_view name = ModeList::name_of(record);
    const std::string_view hotkey = ModeList::text_of(record, "hotkey");
    // A prompt that is missing or not text leaves the box empty.
    const std::string_view prompt = ModeList::text_of(record, "prompt");
    name_var->setText(to_qstring(name));
    hotkey_var->setText(to_qstring(hotkey));
    prompt_text->setPlainText(to_qstring(prompt));
    // Set after the fields, whose change signals drop them.
    kept_name_ = std::string(name);
    kept_hotkey_ = std::string(hotkey);
    kept_prompt_ = std::string(prompt);
}

bool SettingsApp::check_new_name(const QString& name, std::optional<std::size_t> replaced) {
    if (name.isEmpty()) {
        dialogs_->show_warning(warning_title, QStringLiteral("Mode Name cannot be empty."));
        return false;
    }
    const std::string text = name.toStdString();
    // A record may keep its own name, even one that the file gave to another record as well.
    if (replaced) {
        const Json& record = (*ModeList::modes(config))[*replaced];
        if (ModeList::has_text_name(record) && ModeList::name_of(record) == text)
            return true;
    }
    if (ModeList::name_in_use(config, text, replaced)) {
        dialogs_->show_warning(warning_title,
                               QStringLiteral("A mode named '%1' already exists.").arg(name));
        return false;
    }
    return true;
}

void SettingsApp::add_mode() {
    const QString name = name_var->text();
    if (!check_new_name(name, std::nullopt))
        return;
    ModeList::append(config, ModeList::make_mode(name.toStdString(), form_hotkey(), form_prompt()));
    populate_tree();
    // The new mode is the last row: bring it into view, unselected.
    if (const int rows = tree->topLevelItemCount(); rows > 0)
        tree->scrollToItem(tree->topLevelItem(rows - 1), QAbstractItemView::EnsureVisible);
    clear_form();
}

void SettingsApp::update_mode() {
    const auto index = selected_record();
    if (!index) {
        dialogs_->show_warning(warning_title, QStringLiteral("Please select a mode to update."));
        return;
    }
    const std::string name = form_name();
    if (!check_new_name(to_qstring(name), index))
        return;
    // The fields change where they stand; members the window does not show stay as they are.
    ModeList::set_fields(config, *index, name, form_hotkey(), form_prompt());
    populate_tree();
}

void SettingsApp::delete_mode() {
    const auto index = selected_record();
    if (!index) {
        dialogs_->show_warning(warning_title, QStringLiteral("Please select a mode to delete."));
        return;
    }
    const QString name = to_qstring(ModeList::name_of((*ModeList::modes(config))[*index]));
    const bool confirmed = dialogs_->ask_yes_no(
        QStringLiteral("Confirm Delete"),
        QStringLiteral("Are you sure you want to delete the '%1' mode?").arg(name));
    if (!confirmed)
        return;
    ModeList::remove_at(config, *index);
    populate_tree();
    clear_form();
}

void SettingsApp::clear_form() {
    name_var->clear();
    hotkey_var->clear();
    prompt_text->clear();
}

void SettingsApp::update_move_actions() {
    const auto row = selected_row();
    move_up_action->setEnabled(row && *row > 0);
    move_down_action->setEnabled(row && *row + 1 < tree->topLevelItemCount());
}

void SettingsApp::show_mode_menu(const QPoint& position) {
    if (mode_menu == nullptr) {
        mode_menu = new QMenu(tree);
        mode_menu->setObjectName(QStringLiteral("mode_menu"));
        mode_menu->addActions({move_up_action, move_down_action});
    }
    update_move_actions();
    mode_menu->popup(tree->viewport()->mapToGlobal(position));
}

void SettingsApp::move_selected_up() {
    if (const auto row = selected_row(); row && *row > 0)
        move_row(*row, *row - 1);
}

void SettingsApp::move_selected_down() {
    if (const auto row = selected_row(); row && *row + 1 < tree->topLevelItemCount())
        move_row(*row, *row + 2);
}

void SettingsApp::move_row(int from, int before) {
    const int rows = tree->topLevelItemCount();
    if (from < 0 || from >= rows || before < 0 || before > rows || before == from ||
        before == from + 1)
        return;
    // Elements without a row keep their places around the rows.
    const std::size_t target = before < rows ? record_of_row(before) : record_of_row(rows - 1) + 1;
    const std::size_t moved = ModeList::move(config, record_of_row(from), target);
    populate_tree();
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        if (record_of_row(row) != moved)
            continue;
        QTreeWidgetItem* item = tree->topLevelItem(row);
        reselecting_ = true;
        tree->setCurrentItem(item);
        reselecting_ = false;
        tree->scrollToItem(item);
        break;
    }
}

void SettingsApp::launch_hotkey_service() {
    // A service started after a failed or declined save would run on the old file while the
    // user believes it has the new modes, and closing the window would lose the edits.
    if (!save())
        return;
    const QString service = ServiceLauncher::service_path();
    const auto started = ServiceLauncher::start_detached(service);
    if (!started.ok) {
        dialogs_->show_error(error_title,
                             QStringLiteral("Failed to start the hotkey service:\n%1: %2")
                                 .arg(service, started.error));
        return;
    }
    dialogs_->show_information(QStringLiteral("Launched"),
                               QStringLiteral("Hotkey service has been started in the "
                                              "background.\nYou can find its icon in your system "
                                              "tray."));
    root->close();
}

} // namespace hotkeys
