#include "gui/settings_app.h"

#include "gui/background_task.h"
#include "gui/dialogs.h"
#include "gui/hotkey_recorder.h"
#include "gui/message_box_dialogs.h"
#include "gui/mode_form.h"
#include "gui/mode_list_model.h"
#include "gui/mode_list_view.h"
#include "gui/taken_hotkeys.h"
#include "json/utf8_text.h"
#include "platform/service_launcher.h"
#include "settings/hotkey_spelling.h"
#include "settings/mode_rules.h"
#include "settings/record_label.h"
#include "storage/folder_access.h"
#include "storage/resource_path.h"
#include "sync/config_watcher.h"
#include "sync/document_merge.h"
#include "sync/save_plan.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace hotkeys {
namespace {

// How long a window that is not painted (not shown yet, or in tests) waits before its watch of
// config.json's folder also covers the folder's parent.
constexpr int parent_watch_delay_ms = 500;

const QString warning_title = QStringLiteral("Warning");
const QString error_title = QStringLiteral("Error");
const QString changed_title = QStringLiteral("Confirm Save");

QFrame* make_frame(QWidget* parent, const char* object_name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(object_name));
    return frame;
}

// What happens after a refusal at start-up, and what the user can do about it. The message of a
// file that was read but refused says already that the file was left unchanged.
QString refusal_next_step(const ConfigFile::LoadResult& result) {
    const QString closes = QStringLiteral("The program closes now, without opening its window.");
    if (result.status == ConfigFile::LoadStatus::Unreadable)
        return QStringLiteral("%1 config.json is left as it is. Make it a file you may read, then "
                              "start the program again.")
            .arg(closes);
    // A refused file keeps its bytes in the result; only an empty one has none.
    if (result.bytes.empty())
        return QStringLiteral("%1 Write the settings into config.json with a text editor, or "
                              "delete it, then start the program again.")
            .arg(closes);
    return QStringLiteral("%1 Correct config.json with a text editor at the line and column "
                          "named above, then start the program again.")
        .arg(closes);
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* object_name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

// The line of a failed save's message that says what became of config.json.
QString what_a_failed_save_left(const ConfigFile::SaveResult& result) {
    switch (result.left) {
    case ConfigFile::SaveResult::Left::Unchanged:
        break;
    case ConfigFile::SaveResult::Left::PutBack:
        return QStringLiteral("config.json was put back as it was before the save.");
    case ConfigFile::SaveResult::Left::MayBeDamaged:
        return QStringLiteral("config.json could not be put back as it was and may be damaged. "
                              "The window still holds all your settings: save them again.");
    case ConfigFile::SaveResult::Left::NotFlushed:
        return QStringLiteral("config.json holds the new settings, but they may not be safe on "
                              "the disk yet: a power cut could bring the old file back. Save "
                              "again.");
    }
    return QStringLiteral("config.json was left as it was.");
}

const QString keep_mine = QStringLiteral("Keep Mine");
const QString keep_theirs = QStringLiteral("Keep Theirs");
const QString cancel_text = QStringLiteral("Cancel");

// The first line of a prompt, cut where it is long, with an ellipsis where anything is left out.
QString first_line(const std::string& prompt) {
    constexpr int longest = 60;
    const QString text = to_qstring(prompt).trimmed();
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    const bool cut = line.size() > longest || line.size() < text.size();
    if (line.size() > longest)
        line = line.left(longest).trimmed();
    return cut ? line + QStringLiteral("\u2026") : line;
}

// What the other program's version of a mode holds: its name, hotkey and the prompt's first line.
QString version_text(const std::optional<std::string>& name,
                     const std::optional<std::string>& hotkey,
                     const std::optional<std::string>& prompt) {
    const QString named = name ? QStringLiteral("named '%1'").arg(to_qstring(*name))
                               : QStringLiteral("without a name");
    const QString keys = hotkey ? QStringLiteral("the hotkey '%1'").arg(to_qstring(*hotkey))
                                : QStringLiteral("no hotkey");
    const QString text = prompt ? QStringLiteral("the prompt '%1'").arg(first_line(*prompt))
                                : QStringLiteral("no prompt");
    return QStringLiteral("%1, with %2 and %3").arg(named, keys, text);
}

// Names in quotes, the first five of them, then "and N more".
QString quoted_names(const std::vector<std::string>& names, std::size_t named) {
    QStringList quoted;
    for (std::size_t i = 0; i < names.size() && i < named; ++i)
        quoted += QStringLiteral("'%1'").arg(to_qstring(names[i]));
    if (names.size() > named)
        return QStringLiteral("%1 and %2 more")
            .arg(quoted.join(QStringLiteral(", ")))
            .arg(names.size() - named);
    if (quoted.size() > 1)
        return QStringLiteral("%1 and %2")
            .arg(quoted.mid(0, quoted.size() - 1).join(QStringLiteral(", ")), quoted.back());
    return quoted.value(0);
}

// The question a save asks about modes both the window and another program changed: their
// names, the other program's version of each named, and what each answer keeps.
QString conflict_question(const QString& changed, const std::vector<std::string>& names,
                          const std::vector<DocumentMerge::OtherSide>& sides) {
    constexpr std::size_t named = 5;
    const bool one = names.size() == 1;
    QString text = changed + QStringLiteral(", and both it and this window changed the %1 %2.\n"
                                            "The other program's %3:\n")
                                 .arg(one ? QStringLiteral("mode") : QStringLiteral("modes"),
                                      quoted_names(names, named),
                                      one ? QStringLiteral("version") : QStringLiteral("versions"));
    for (std::size_t i = 0; i < names.size() && i < named && i < sides.size(); ++i) {
        const DocumentMerge::OtherSide& side = sides[i];
        QString line = QStringLiteral("'%1': ").arg(to_qstring(names[i]));
        if (side.file_removed)
            line += QStringLiteral("removed there; Keep Theirs removes it.");
        else if (side.window_removed)
            line += version_text(side.name, side.hotkey, side.prompt) +
                    QStringLiteral("; removed in this window, so Keep Mine removes it.");
        else
            line += version_text(side.name, side.hotkey, side.prompt) + QLatin1Char('.');
        text += line + QLatin1Char('\n');
    }
    text += one ? QStringLiteral("Keep Mine saves this window's version of it, Keep Theirs the "
                                 "other program's, each with every other change of both. Cancel "
                                 "saves nothing.")
                : QStringLiteral("Keep Mine saves this window's versions of them, Keep Theirs the "
                                 "other program's, each with every other change of both. Cancel "
                                 "saves nothing.");
    return text;
}

// The question Update asks about fields of the form's mode that another program changed since
// the form showed it, and that were edited in the form too.
QString update_question(const QString& mode, const std::vector<ConfigDocument::Field>& fields,
                        const QString& version) {
    QStringList named;
    for (const ConfigDocument::Field field : fields) {
        switch (field) {
        case ConfigDocument::Field::Name:
            named += QStringLiteral("name");
            break;
        case ConfigDocument::Field::Hotkey:
            named += QStringLiteral("hotkey");
            break;
        case ConfigDocument::Field::Prompt:
            named += QStringLiteral("prompt");
            break;
        }
    }
    const QString what =
        named.size() == 1 ? QStringLiteral("the %1").arg(named[0])
        : named.size() == 2
            ? QStringLiteral("the %1 and the %2").arg(named[0], named[1])
            : QStringLiteral("the %1, the %2 and the %3").arg(named[0], named[1], named[2]);
    const bool one = named.size() == 1;
    return QStringLiteral("Another program changed %1 of the mode '%2' in config.json after the "
                          "form showed it, and you edited %3 in the form too.\n"
                          "The other program's version: %4.\n"
                          "Keep Mine stores the form's %5, this window's; Keep Theirs keeps the "
                          "other program's, with the form's other edits. Cancel changes nothing.")
        .arg(what, mode, one ? QStringLiteral("it") : QStringLiteral("them"), version,
             one ? named[0] : QStringLiteral("fields"));
}

// The marks on the records another program changed too.
std::vector<ModeListModel::OtherVersion>
other_version_notes(const std::vector<DocumentMerge::OtherVersion>& others) {
    std::vector<ModeListModel::OtherVersion> notes;
    for (const DocumentMerge::OtherVersion& other : others) {
        std::string note;
        if (other.removed) {
            note = "Another program removed this mode, which the window changed. Saving asks "
                   "which to keep.";
        } else {
            note = "Another program changed this mode too. There it is ";
            note += other.name ? "named '" + *other.name + "'" : std::string("without a name");
            note += other.hotkey ? " with the hotkey '" + *other.hotkey + "'"
                                 : std::string(" without a hotkey");
            note += ". Saving asks which to keep.";
        }
        notes.push_back({other.index, std::move(note)});
    }
    return notes;
}

// The result of a reading of `path` that failed for `reason`.
ConfigFile::LoadResult unreadable(const QString& path, const QString& reason) {
    ConfigFile::LoadResult result;
    result.status = ConfigFile::LoadStatus::Unreadable;
    result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, reason);
    return result;
}

} // namespace

class SettingsApp::FollowingHeld {
public:
    explicit FollowingHeld(SettingsApp& app) : app_(app) { app_.hold_following(); }
    ~FollowingHeld() { app_.release_following(); }
    FollowingHeld(const FollowingHeld&) = delete;
    FollowingHeld& operator=(const FollowingHeld&) = delete;

private:
    SettingsApp& app_;
};

SettingsApp::SettingsApp(QWidget* root_window, Dialogs* dialogs)
    : SettingsApp(root_window, dialogs, BackgroundLoad{}) {}

SettingsApp::SettingsApp(QWidget* root_window, Dialogs* dialogs, BackgroundLoad loading)
    : QObject(root_window), root(root_window), dialogs_(dialogs) {
    if (dialogs_ == nullptr) {
        own_dialogs_ = std::make_unique<MessageBoxDialogs>(root);
        dialogs_ = own_dialogs_.get();
    }
    root->setWindowTitle(QStringLiteral("Hotkey Settings Manager"));
    const bool loading_elsewhere = loading.result.valid();
    config_path = loading_elsewhere ? loading.path : config_file_path();
    build_window();
    // Without a resource base the program may use, nothing is read, saved or started, and the
    // program ends after saying why.
    if (config_path.isEmpty())
        refuse_resource_base(find_resource_base());
    else
        take_loaded(loading_elsewhere ? loading.result.get() : read_config(), Reading::AtStartUp);
    // The settings stay in the one resource folder, beside the service, even where this user may
    // not write there: the user learns now, rather than at the first save, that saves will fail.
    if (usable_ && folder_refuses_saves(config_path))
        warn_about_unwritable_folder();
    // From now on the window shows what other programs write to the file. A file that could not
    // be used ends the program instead.
    if (usable_) {
        watcher_ = new ConfigWatcher(config_path, this);
        connect(watcher_, &ConfigWatcher::changed, this, &SettingsApp::follow_file);
        // Its watch of the folder's parent waits for the first paint, or for a moment where
        // the window is not shown at once.
        connect(tree, &ModeListView::first_painted, watcher_, &ConfigWatcher::watch_parent);
        QTimer::singleShot(parent_watch_delay_ms, watcher_, &ConfigWatcher::watch_parent);
    }
}

SettingsApp::~SettingsApp() {
    // A merge under way reads copies alone; what it posts back is dropped with this object.
    if (follow_run_.valid())
        follow_run_.wait();
    if (freeing_.valid())
        freeing_.wait();
    // The model reads the document in place: it goes before the document does, rather than
    // with this object's children after the members.
    delete model_;
}

SettingsApp::BackgroundLoad SettingsApp::load_in_background() {
    // Qt takes the first thread that uses it for the main thread: the caller's claims that before
    // the reading thread opens the file. The path is found here too, before the application
    // object exists, so the thread touches nothing the toolkit is setting up meanwhile.
    QThread::currentThread();
    BackgroundLoad loading;
    loading.path = config_file_path();
    // What a save cut short left is undone here as well, before the toolkit starts, rather than
    // on the reading thread: there, beside the toolkit's start, the Windows build crashed now
    // and then under Wine.
    const ConfigFile::Recovery recovery = loading.path.isEmpty()
                                              ? ConfigFile::Recovery{}
                                              : ConfigFile::recover_interrupted_save(loading.path);
    // The future hands the constructor whatever the reading threw, and the constructor would
    // throw it on: nothing may leave the reading. load() itself refuses a file it has no memory
    // for; anything else is reported as the reason the file cannot be read.
    auto read = [path = loading.path, recovery] {
        Loaded loaded;
        loaded.recovery = recovery;
        if (path.isEmpty())
            return loaded;
        try {
            loaded.file = ConfigFile::load(path);
        } catch (const std::exception& error) {
            loaded.file = unreadable(path, QString::fromLocal8Bit(error.what()));
            return loaded;
        } catch (...) {
            loaded.file = unreadable(path, QStringLiteral("Unknown error"));
            return loaded;
        }
        // The list's rows, marks and the faults to warn of, made here too: at many modes they
        // take a while. Where that fails, the window makes them itself.
        if (loaded.file.status == ConfigFile::LoadStatus::Loaded) {
            try {
                loaded.listing = ModeRules::listing_of(loaded.file.document);
            } catch (...) {
                loaded.listing.reset();
            }
        }
        return loaded;
    };
    // Where no thread can be started, the constructor reads the file when it takes the result.
    loading.result = run_in_background(std::move(read));
    return loading;
}

void SettingsApp::build_window() {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The mode list.
    auto* tree_frame = make_frame(root, "tree_frame");
    auto* tree_layout = new QVBoxLayout(tree_frame);
    tree_layout->setContentsMargins(10, 10, 10, 10);
    model_ = new ModeListModel(config, this);
    tree = new ModeListView(tree_frame);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setModel(model_);
    // The list's first paint shows its rows; the marks' icons follow once it is on screen.
    model_->hold_warning_icons();
    connect(tree, &ModeListView::first_painted, model_, &ModeListModel::show_warning_icons);
    tree->setAccessibleName(QStringLiteral("Modes"));
    tree_layout->addWidget(tree);

    // The list's context menu: moving the topmost selected mode. No shortcuts of its own.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu itself is made when first asked for: a window less to make at start-up.
    move_up_action_ = new QAction(QStringLiteral("Move Up"), tree);
    move_up_action_->setObjectName(QStringLiteral("move_up_action"));
    move_down_action_ = new QAction(QStringLiteral("Move Down"), tree);
    move_down_action_->setObjectName(QStringLiteral("move_down_action"));
    update_move_actions();
    outer->addWidget(tree_frame);

    // The edit form.
    form_ = new ModeForm(root);
    name_var = form_->name_field();
    hotkey_var = form_->hotkey_field();
    prompt_text = form_->prompt_field();
    outer->addWidget(form_);

    // The action buttons: editing on the left, saving on the right.
    auto* action_frame = make_frame(root, "action_frame");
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

    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SettingsApp::on_tree_select);
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SettingsApp::update_move_actions);
    // Rows come and go without a selection change too (Add, a move): the menu follows.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &SettingsApp::update_move_actions);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &SettingsApp::update_move_actions);
    connect(model_, &QAbstractItemModel::modelReset, this, &SettingsApp::update_move_actions);
    connect(tree, &QWidget::customContextMenuRequested, this, &SettingsApp::show_mode_menu);
    connect(move_up_action_, &QAction::triggered, this, &SettingsApp::move_selected_up);
    connect(move_down_action_, &QAction::triggered, this, &SettingsApp::move_selected_down);
    connect(tree, &ModeListView::row_dropped, this, &SettingsApp::move_row);
    connect(tree, &ModeListView::dragging, this, [this](bool started) {
        if (started)
            hold_following();
        else
            release_following();
    });
    connect(add_button, &QPushButton::clicked, this, &SettingsApp::add_mode);
    connect(update_button, &QPushButton::clicked, this, &SettingsApp::update_mode);
    connect(delete_button, &QPushButton::clicked, this, &SettingsApp::delete_mode);
    connect(save_button, &QPushButton::clicked, this, &SettingsApp::save_config);
    connect(launch_button, &QPushButton::clicked, this, &SettingsApp::launch_hotkey_service);

    // A recording writes hotkeys as most of the document's hotkeys are written.
    form_->hotkey_recorder()->set_spelling_source(
        [this] { return HotkeySpelling::of_document(config); });
    connect(hotkey_var, &QLineEdit::textChanged, this, &SettingsApp::update_hotkey_note);
    // Other modes' hotkeys change with every edit of the list.
    connect(model_, &QAbstractItemModel::dataChanged, this, &SettingsApp::update_hotkey_note);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &SettingsApp::update_hotkey_note);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &SettingsApp::update_hotkey_note);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &SettingsApp::update_hotkey_note);
    connect(model_, &QAbstractItemModel::modelReset, this, &SettingsApp::update_hotkey_note);

    // Hotkeys other programs hold: asked once the list is on screen, after each change of the
    // hotkeys and when the window is activated again; the model marks them, the entry's note
    // follows.
    taken_ = new TakenHotkeys(
        [this](bool whole) {
            TakenHotkeys::Source source{std::nullopt, base_, ServiceLauncher::service_path()};
            if (whole)
                source.window = config;
            return source;
        },
        this);
    taken_->follow_activation(root);
    connect(tree, &ModeListView::first_painted, taken_, &TakenHotkeys::start);
    connect(model_, &ModeListModel::hotkey_stored, taken_, &TakenHotkeys::add);
    connect(model_, &ModeListModel::hotkeys_replaced, taken_, &TakenHotkeys::update);
    connect(hotkey_var, &QLineEdit::textChanged, taken_, &TakenHotkeys::set_entry);
    connect(taken_, &TakenHotkeys::taken_changed, this, [this] {
        model_->set_taken_hotkeys(taken_->taken());
        // The entry's note follows, also beside an empty list, where no cell changes to tell it.
        update_hotkey_note();
    });
}

void SettingsApp::use_hotkey_check(std::unique_ptr<HotkeyCheck> check,
                                   std::function<bool(const QString&)> service_running) {
    taken_->use(std::move(check), std::move(service_running));
}

void SettingsApp::update_hotkey_note() {
    // While a recording waits for keys, the entry says so instead.
    if (form_->hotkey_recorder()->is_recording())
        return;
    // The mode the form shows does not count against itself.
    std::optional<int> shown;
    if (form_->shown_row().isValid())
        shown = form_->shown_row().row();
    const QString note = to_qstring(model_->hotkey_note(from_qstring(hotkey_var->text()), shown));
    if (hotkey_var->toolTip() != note)
        hotkey_var->setToolTip(note);
    if (hotkey_var->accessibleDescription() != note)
        hotkey_var->setAccessibleDescription(note);
}

void SettingsApp::load_config() {
    take_loaded(read_config(), Reading::Again);
}

SettingsApp::Loaded SettingsApp::read_config() const {
    Loaded loaded;
    loaded.recovery = ConfigFile::recover_interrupted_save(config_path);
    loaded.file = ConfigFile::load(config_path);
    if (loaded.file.status == ConfigFile::LoadStatus::Loaded)
        loaded.listing = ModeRules::listing_of(loaded.file.document);
    return loaded;
}

void SettingsApp::take_loaded(Loaded loaded, Reading reading) {
    ConfigFile::LoadResult& result = loaded.file;
    const ConfigFile::LoadStatus status = result.status;
    usable_ = status == ConfigFile::LoadStatus::Missing || status == ConfigFile::LoadStatus::Loaded;
    // A file that cannot be used leaves a stand-in document, which is never saved.
    config = usable_ ? std::move(result.document) : ConfigDocument();
    base_ = config.has_source() ? std::make_shared<const ConfigDocument>(config) : nullptr;
    seen_ = config.has_source() ? config.shared_source() : nullptr;
    // The list shows the document just taken, whatever it showed before, and learns of it before
    // any dialog opens: while one is open, the list is painted and assistive tools read its rows.
    const bool listed = usable_ && loaded.listing.has_value();
    if (listed) {
        model_->reload(std::move(loaded.listing->rows), std::move(loaded.listing->marks));
        tree->size_name_column();
    } else {
        populate_tree();
    }
    tell_recovery(loaded.recovery);
    switch (status) {
    case ConfigFile::LoadStatus::Missing:
        dialogs_->show_error(error_title,
                             QStringLiteral("config.json not found at %1!").arg(config_path));
        break;
    case ConfigFile::LoadStatus::Unreadable:
    case ConfigFile::LoadStatus::Invalid:
        // At start-up the program ends after this dialog without showing its window: the user
        // learns so, and how to get past it.
        dialogs_->show_error(error_title, reading == Reading::AtStartUp
                                              ? result.problem + QStringLiteral("\n\n") +
                                                    refusal_next_step(result)
                                              : result.problem);
        break;
    case ConfigFile::LoadStatus::Loaded:
        warn_about_faulty_records(listed ? loaded.listing->problems
                                         : ModeRules::record_problems(config));
        break;
    }
}

void SettingsApp::refuse_resource_base(const ResourceBase& base) {
    usable_ = false;
    populate_tree();
    // The folder may have become usable since the path was looked for; it is refused all the
    // same, as the path was.
    const QString problem =
        base.usable() ? QStringLiteral("The folder the program was started from could not be "
                                       "found when it started.")
                      : base.problem;
    dialogs_->show_error(error_title,
                         problem +
                             QStringLiteral("\n\nThe program closes now, without opening "
                                            "its window. ") +
                             (base.usable() ? QStringLiteral("Start it again.") : base.remedy));
}

void SettingsApp::tell_recovery(const ConfigFile::Recovery& recovery) {
    if (recovery.restored)
        dialogs_->show_information(
            QStringLiteral("Settings Restored"),
            QStringLiteral("config.json was being saved when the program stopped. Its settings "
                           "from before that save were put back."));
    else if (!recovery.error.isEmpty())
        dialogs_->show_warning(
            warning_title,
            QStringLiteral("config.json was being saved when the program stopped, and its "
                           "settings from before that save could not be put back:\n%1\nThe "
                           "file may be part new, part old.")
                .arg(recovery.error));
}

void SettingsApp::warn_about_faulty_records(const std::vector<ModeRules::Problem>& problems) {
    if (problems.empty())
        return;
    // Records that are objects are listed, each with a mark; anything else in `modes` is not.
    QStringList marked;
    QStringList unlisted;
    for (const auto& problem : problems) {
        if (config.is_record(problem.index))
            marked += to_qstring(ModeRules::describe(problem));
        else
            unlisted += QStringLiteral("Entry %1 of \"modes\" %2")
                            .arg(problem.index + 1)
                            .arg(to_qstring(problem.text));
    }
    // A dialog cannot show thousands of lines; name the first ones and count the rest.
    const auto listed = [](const QStringList& lines) {
        constexpr int shown = 20;
        QString text = lines.mid(0, shown).join(QLatin1Char('\n'));
        if (lines.size() > shown)
            text += QStringLiteral("\n...and %1 more.").arg(lines.size() - shown);
        return text;
    };
    QStringList parts;
    if (!marked.isEmpty()) {
        parts += QStringLiteral("Some modes in config.json are not as the window expects. The "
                                "list marks each with a warning sign beside its name, and the "
                                "mark's tooltip says what is wrong:\n") +
                 listed(marked);
    }
    if (!unlisted.isEmpty()) {
        parts += QStringLiteral("Some entries of \"modes\" in config.json are not modes, and "
                                "the list does not show them:\n") +
                 listed(unlisted);
    }
    parts += QStringLiteral("All of them are kept in the file unchanged. \"Update Selected\" "
                            "changes only the fields you edit, and trims white space around the "
                            "prompt.");
    dialogs_->show_warning(warning_title, parts.join(QStringLiteral("\n\n")));
}

void SettingsApp::warn_about_unwritable_folder() {
    const QString folder = QDir::toNativeSeparators(QFileInfo(config_path).absolutePath());
    QString problem =
        QFileInfo::exists(config_path)
            ? QStringLiteral("This user may write neither to %1 nor to its folder %2, so every "
                             "save will fail there.")
                  .arg(config_path, folder)
            : QStringLiteral("config.json would be created at %1, but this user may not write "
                             "to the folder %2, so every save will fail there.")
                  .arg(config_path, folder);
    // A read-only mount refuses every user: which user runs the program does not matter there.
    if (on_read_only_mount(folder))
        problem = (QFileInfo::exists(config_path)
                       ? QStringLiteral("%1 and its folder %2 are on a file system mounted "
                                        "read-only, so every save will fail there.")
                       : QStringLiteral("config.json would be created at %1, but the folder %2 "
                                        "is on a file system mounted read-only, so every save "
                                        "will fail there."))
                      .arg(config_path, folder);
    QString way;
    if (!is_packaged_build()) {
        way = QStringLiteral("The program keeps config.json in the folder it is started from. "
                             "Start it from a folder you may write to.");
    } else {
#ifdef Q_OS_WIN
        way = QStringLiteral("The program keeps config.json in its own resources folder, beside "
                             "the hotkey service. Unzip the program into a folder you may write "
                             "to, such as one in your user folder, and start it from there.");
#else
        way = QStringLiteral("The program keeps config.json in its own resource folder, beside "
                             "the hotkey service. Install it into a folder you may write to, "
                             "such as ~/.local, or unpack its archive in your home folder, and "
                             "start it from there.");
#endif
    }
    dialogs_->show_warning(warning_title, problem + QStringLiteral("\n\n") + way);
}

void SettingsApp::save_config() {
    save();
}

std::optional<std::string_view> SettingsApp::last_bytes() const {
    if (!base_)
        return std::nullopt;
    return std::string_view(base_->source());
}

void SettingsApp::hold_following() {
    ++following_held_;
}

void SettingsApp::release_following() {
    if (--following_held_ == 0 && follow_again_ && !following_)
        follow_file();
}

void SettingsApp::follow_file() {
    // A window whose file could not be used, read again, follows it no more.
    if (!usable_)
        return;
    if (following_ || following_held_ > 0) {
        follow_again_ = true;
        return;
    }
    following_ = true;
    follow_again_ = false;
    followed_stamp_ = config.stamp();
    // The thread works on copies: the document's copy shares its text and copies its index.
    auto work = [path = config_path, base = base_, seen = seen_, window = config] {
        std::shared_ptr<DocumentMerge::Followed> followed;
        try {
            if (auto merged = DocumentMerge::follow(path, base, seen, window))
                followed = std::make_shared<DocumentMerge::Followed>(std::move(*merged));
        } catch (...) {
            // Whatever went wrong (memory, mostly), the window stays as it is; the save reads the
            // file again anyway.
        }
        return followed;
    };
    follow_run_ = run_then_callback(
        this, std::move(work), [this](const std::shared_ptr<DocumentMerge::Followed>& followed) {
            take_followed(followed);
        });
}

void SettingsApp::take_followed(const std::shared_ptr<DocumentMerge::Followed>& followed) {
    following_ = false;
    if (followed && (config.stamp() != followed_stamp_ || following_held_ > 0)) {
        // The window's document changed while the file was merged into a copy of it.
        follow_again_ = true;
    } else if (followed) {
        // At many modes, freeing what the window held before (the list's document and marks,
        // the old base and its text) takes a while: the reading's thread does it.
        struct Retired {
            ModeListModel::Replaced list;
            std::shared_ptr<const ConfigDocument> base;
            std::shared_ptr<const std::string> seen;
        };
        auto retired = std::make_shared<Retired>();
        retired->list = model_->take_merged(
            std::move(followed->document), std::move(followed->rows), std::move(followed->marks),
            followed->window_places, other_version_notes(followed->others));
        retired->base = std::exchange(base_, std::move(followed->base));
        retired->seen = std::exchange(seen_, std::move(followed->seen));
        freeing_ = run_in_background([retired = std::move(retired)]() mutable { retired.reset(); });
        // The name column takes in the names that are new to the list; measuring a few rows
        // costs less than sizing the column anew.
        constexpr std::size_t measured = 32;
        if (followed->new_to_window.size() > measured) {
            tree->size_name_column();
        } else {
            for (const std::size_t place : followed->new_to_window) {
                if (const auto row = model_->row_of(place))
                    tree->widen_name_column(*row);
            }
        }
        update_move_actions();
        update_hotkey_note();
        // Another program changed the file: others may have taken or let go of hotkeys too.
        taken_->refresh();
    }
    if (follow_again_ && following_held_ == 0)
        follow_file();
}

bool SettingsApp::save() {
    const FollowingHeld held(*this);
    // The document of a file that could not be used is a stand-in: saving it would replace the
    // user's file with an empty list.
    if (!usable_) {
        dialogs_->show_error(error_title,
                             QStringLiteral("config.json could not be used when it was read, so "
                                            "nothing is saved over it."));
        return false;
    }
    // A save cut short, by another window or this one, is undone before anything is planned.
    tell_recovery(ConfigFile::recover_interrupted_save(config_path));
    // Another program may have written the file since the window read it: its changes are kept,
    // and where they and the window's meet, the user decides.
    SavePlan::Plan plan = SavePlan::plan_save(config_path, last_bytes(), config);
    const QString changed = QStringLiteral("config.json was changed by another program since it "
                                           "was opened");
    const auto asks = [](const SavePlan::Plan& planned) {
        return planned.action == SavePlan::Plan::Action::AskModes ||
               planned.action == SavePlan::Plan::Action::AskInvalid ||
               planned.action == SavePlan::Plan::Action::AskUnreadable;
    };
    std::string written;
    ConfigFile::SaveResult result;
    // A file that another program changes after it was planned for is planned for again (a few
    // times at most): merged again, or asked about.
    for (int attempt = 1;; ++attempt) {
        while (asks(plan)) {
            if (plan.action == SavePlan::Plan::Action::AskModes) {
                const Dialogs::Choice choice = dialogs_->ask_choice(
                    changed_title, conflict_question(changed, plan.conflicts, plan.other_sides),
                    keep_mine, keep_theirs, cancel_text);
                if (choice == Dialogs::Choice::Cancel)
                    return false;
                if (choice == Dialogs::Choice::Second && plan.theirs && plan.file_bytes) {
                    // The window takes the other program's versions; the file as asked about is
                    // then what the window's changes are told apart by, and the save plans anew.
                    take_theirs(plan);
                    plan = SavePlan::plan_save(config_path, last_bytes(), config);
                    continue;
                }
            } else {
                const QString question =
                    plan.action == SavePlan::Plan::Action::AskInvalid
                        ? changed + QStringLiteral(", and it no longer holds settings:\n%1\n"
                                                   "Replace it with the window's settings?")
                                        .arg(plan.problem)
                        : QStringLiteral("config.json cannot be read now:\n%1\nReplace it with "
                                         "the window's settings?")
                              .arg(plan.problem);
                if (!dialogs_->ask_yes_no(changed_title, question))
                    return false;
            }
            // While the question was open, the other program may have written again: the file
            // as it is now is planned for anew, and asks again only if it conflicts again.
            auto again = SavePlan::plan_again(config_path, plan, last_bytes(), config);
            if (!again)
                break;
            plan = std::move(*again);
        }
        if (plan.action == SavePlan::Plan::Action::Refuse) {
            dialogs_->show_error(error_title, QStringLiteral("Failed to save config.json:\n%1\n%2")
                                                  .arg(plan.problem, what_a_failed_save_left({})));
            return false;
        }
        written = plan.written ? std::move(*plan.written) : ConfigFile::serialize(config);
        result = ConfigFile::save(config_path, written, &plan.expected);
        if (!result.changed || attempt == 3)
            break;
        plan = SavePlan::plan_save(config_path, last_bytes(), config);
    }
    // Where the file holds the new text, also when only its flush to disk failed, the window now
    // holds exactly what the file holds, as its text. The list shows anew only where the merge
    // brought other modes than the window's.
    if (result.ok || result.left == ConfigFile::SaveResult::Left::NotFlushed) {
        // What was written holds the window's versions of the modes both changed: no mode is
        // marked any more.
        if (plan.modes_changed) {
            ConfigDocument merged;
            merged.adopt(std::move(written));
            model_->take_merged(std::move(merged), plan.window_places, {});
            tree->size_name_column();
            update_move_actions();
            update_hotkey_note();
        } else {
            config.adopt(std::move(written));
            model_->set_other_versions({});
        }
        base_ = std::make_shared<const ConfigDocument>(config);
        seen_ = config.shared_source();
        // The hotkeys of config.json as saved now count as a running service's own.
        taken_->base_changed();
    }
    if (!result.ok) {
        dialogs_->show_error(error_title, QStringLiteral("Failed to save config.json:\n%1\n%2")
                                              .arg(result.error, what_a_failed_save_left(result)));
        return false;
    }
    dialogs_->show_information(QStringLiteral("Success"),
                               QStringLiteral("Configuration saved to config.json!"));
    return true;
}

void SettingsApp::take_theirs(SavePlan::Plan& plan) {
    ConfigDocument theirs;
    theirs.adopt(std::move(plan.theirs->written));
    model_->take_merged(std::move(theirs), plan.theirs->window_places, {});
    tree->size_name_column();
    update_move_actions();
    // The form shows the other program's version of the mode it shows, where it took one.
    if (form_->shows_record() && form_->shown_row().isValid()) {
        const std::size_t record = model_->record_of(form_->shown_row().row());
        const std::vector<std::size_t>& taken = plan.theirs->taken;
        if (std::find(taken.begin(), taken.end(), record) != taken.end())
            form_->show_record(config, record, form_->shown_row());
    }
    update_hotkey_note();
    ConfigDocument::Fault fault;
    if (auto asked = ConfigDocument::read(std::string(*plan.file_bytes), fault)) {
        base_ = std::make_shared<const ConfigDocument>(std::move(*asked));
        seen_ = base_->shared_source();
    }
}

void SettingsApp::populate_tree() {
    model_->reload();
    tree->size_name_column();
}

std::optional<int> SettingsApp::selected_row() const {
    return tree->topmost_selected_row();
}

void SettingsApp::on_tree_select() {
    if (reselecting_)
        return;
    // An empty selection leaves the form as it is.
    const auto row = selected_row();
    if (!row)
        return;
    form_->show_record(config, model_->record_of(*row),
                       QPersistentModelIndex(model_->index(*row, 0)));
    // The entry's note leaves out the mode now shown.
    update_hotkey_note();
}

bool SettingsApp::check_new_name(const QString& name, std::optional<int> replaced) {
    if (name.isEmpty()) {
        dialogs_->show_warning(warning_title, QStringLiteral("Mode Name cannot be empty."));
        return false;
    }
    const std::string text = from_qstring(name);
    // A record may keep its own name, even one that the file gave to another record as well.
    if (replaced) {
        if (config.field_text(model_->record_of(*replaced), ConfigDocument::Field::Name) == text)
            return true;
    }
    if (model_->name_in_use(text, replaced)) {
        dialogs_->show_warning(warning_title,
                               QStringLiteral("A mode named '%1' already exists.").arg(name));
        return false;
    }
    return true;
}

void SettingsApp::add_mode() {
    const QString name = form_->typed_name();
    if (!check_new_name(name, std::nullopt))
        return;
    // A field kept from a record that held no text there is empty in the box, and so in the new
    // record.
    const int row = model_->append(from_qstring(name), form_->hotkey().value_or(std::string()),
                                   form_->prompt().value_or(std::string()));
    tree->clearSelection();
    // The new mode is the last row: bring it into view, unselected.
    tree->scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
    tree->widen_name_column(row);
    clear_form();
}

void SettingsApp::update_mode() {
    std::optional<int> row = selected_row();
    if (!row) {
        dialogs_->show_warning(warning_title, QStringLiteral("Please select a mode to update."));
        return;
    }
    // The form shows the topmost selected mode, unless another program moved or removed it
    // since: the form's values go into the mode they were taken from, or nowhere.
    if (form_->shows_record()) {
        if (!form_->shown_row().isValid()) {
            dialogs_->show_warning(
                warning_title,
                QStringLiteral("Another program removed the mode the form shows from "
                               "config.json. Select a mode to update."));
            return;
        }
        row = form_->shown_row().row();
        const std::size_t record = model_->record_of(*row);
        // An edited field that another program changed meanwhile: the user says whose it is.
        if (const auto both = form_->changed_on_both(config, record); !both.empty()) {
            const FollowingHeld held(*this);
            const QString mode = to_qstring(record_label(config, record));
            const QString version =
                version_text(config.field_text(record, ConfigDocument::Field::Name),
                             config.field_text(record, ConfigDocument::Field::Hotkey),
                             config.field_text(record, ConfigDocument::Field::Prompt));
            const Dialogs::Choice choice = dialogs_->ask_choice(
                QStringLiteral("Confirm Update"), update_question(mode, both, version), keep_mine,
                keep_theirs, cancel_text);
            if (choice == Dialogs::Choice::Cancel)
                return;
            if (choice == Dialogs::Choice::Second)
                form_->take_record_values(config, record, both);
        }
        // Fields not edited keep the record's values as they are now: another program may have
        // changed them since the form showed the record.
        form_->take_unedited(config, record);
    }
    // A name not edited stays as it is, whatever it is, and needs no check: the user may mend
    // a record's hotkey without naming it.
    const std::optional<std::string> name = form_->name();
    if (form_->name_edited() && name && !check_new_name(to_qstring(*name), row))
        return;
    // The fields change where they stand; members the window does not show, and fields not
    // edited whose values are no text, stay as they are.
    model_->set_fields(*row, name, form_->hotkey(), form_->prompt());
    // What the form shows is stored now: the next Update compares with it.
    form_->take_stored(config, model_->record_of(*row));
    // As after every edit, no row is selected; the form keeps what it shows, as an empty
    // selection leaves it.
    tree->clearSelection();
    tree->widen_name_column(*row);
}

void SettingsApp::delete_mode() {
    const auto row = selected_row();
    if (!row) {
        dialogs_->show_warning(warning_title, QStringLiteral("Please select a mode to delete."));
        return;
    }
    // The row asked about is the row removed.
    const FollowingHeld held(*this);
    const QString name = to_qstring(
        config.field_text_or_empty(model_->record_of(*row), ConfigDocument::Field::Name));
    const bool confirmed = dialogs_->ask_yes_no(
        QStringLiteral("Confirm Delete"),
        QStringLiteral("Are you sure you want to delete the '%1' mode?").arg(name));
    if (!confirmed)
        return;
    tree->clearSelection();
    model_->remove(*row);
    clear_form();
}

void SettingsApp::clear_form() {
    form_->clear();
    update_hotkey_note();
}

void SettingsApp::update_move_actions() {
    const auto row = selected_row();
    move_up_action_->setEnabled(row && *row > 0);
    move_down_action_->setEnabled(row && *row + 1 < model_->rowCount());
}

void SettingsApp::show_mode_menu(const QPoint& position) {
    if (mode_menu_ == nullptr) {
        mode_menu_ = new QMenu(tree);
        mode_menu_->setObjectName(QStringLiteral("mode_menu"));
        mode_menu_->addActions({move_up_action_, move_down_action_});
    }
    update_move_actions();
    mode_menu_->popup(tree->viewport()->mapToGlobal(position));
}

void SettingsApp::move_selected_up() {
    if (const auto row = selected_row(); row && *row > 0)
        move_row(*row, *row - 1);
}

void SettingsApp::move_selected_down() {
    if (const auto row = selected_row(); row && *row + 1 < model_->rowCount())
        move_row(*row, *row + 2);
}

void SettingsApp::move_row(int from, int before) {
    const QPersistentModelIndex moved(model_->index(from, 0));
    if (!model_->move_row(from, before))
        return;
    // The moved row alone is selected. The form stays as it is when it shows the moved mode;
    // when it showed another (several rows were selected), it shows the moved one now.
    const bool form_shows_moved = form_->shown_row() == moved;
    reselecting_ = form_shows_moved;
    tree->selectionModel()->setCurrentIndex(moved, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    reselecting_ = false;
    if (!form_shows_moved)
        on_tree_select();
    tree->scrollTo(moved);
    update_move_actions();
}

void SettingsApp::launch_hotkey_service() {
    // A service started after a failed or declined save would run on the old file while the
    // user believes it has the new modes, and closing the window would lose the edits.
    if (!save())
        return;
    // The service lies in the resource base as it is now; where that is no folder the program may
    // use (its working directory deleted, say), nothing is started.
    const ResourceBase base = find_resource_base();
    if (!base.usable()) {
        dialogs_->show_error(error_title,
                             QStringLiteral("Failed to start the hotkey service:\n%1\n\n%2")
                                 .arg(base.problem, base.remedy));
        return;
    }
    const QString service = ServiceLauncher::service_path(base);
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
