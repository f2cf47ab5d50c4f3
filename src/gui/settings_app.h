#pragma once

#include "config_document.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace hotkeys {

class Dialogs;

// The settings window: a list of the modes in config.json, a form to edit one, and the buttons
// that add, update, delete and save modes and launch the hotkey service. It builds its widgets
// into `root`, loads the file and fills the list on construction.
class SettingsApp : public QObject {
    Q_OBJECT

public:
    // `dialogs` answers every modal dialog; when null, real message boxes over `root` are used.
    explicit SettingsApp(QWidget* root, Dialogs* dialogs = nullptr);
    ~SettingsApp() override;

    // False when config.json exists but could not be used; the user has been told why, and the
    // program should end without touching the file.
    bool is_usable() const { return usable_; }

    const Json& document() const { return config; }
    const QString& path() const { return config_path; }

public slots:
    void load_config();
    void save_config();
    void populate_tree();
    void on_tree_select();
    void add_mode();
    void update_mode();
    void delete_mode();
    void clear_form();
    void launch_hotkey_service();

private:
    void build_window();
    // Name of the topmost selected row, if any row is selected.
    std::optional<QString> selected_name() const;
    QString form_prompt() const;
    bool check_new_name(const QString& name, std::optional<std::size_t> replaced);

    QWidget* root;
    QString config_path;
    QFrame* tree_frame = nullptr;
    QFrame* form_frame = nullptr;
    QFrame* action_frame = nullptr;
    QTreeWidget* tree = nullptr;
    QLineEdit* name_var = nullptr;
    QLineEdit* hotkey_var = nullptr;
    QPlainTextEdit* prompt_text = nullptr;
    Json config;

    std::unique_ptr<Dialogs> own_dialogs_;
    Dialogs* dialogs_;
    bool usable_ = true;
};

} // namespace hotkeys
