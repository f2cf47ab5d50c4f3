#pragma once

#include "config_document.h"

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace hotkeys {

class Dialogs;
class ModeMarks;
class ModeTree;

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
    // Move the mode of the topmost selected row one row up or down.
    void move_selected_up();
    void move_selected_down();
    // Moves the mode of row `from` to stand before row `before` (the number of rows for the end),
    // rebuilds the list and selects the moved row again, leaving the form as it is.
    void move_row(int from, int before);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_window();
    // Saves as save_config() does and says whether the document reached the file; false when the
    // save failed or the user declined it.
    bool save();
    void show_mode_menu(const QPoint& position);
    void update_move_actions();
    // Widens the name column to its content, within a share of the list's width.
    void size_name_column();
    std::optional<int> selected_row() const;
    // Position in `modes` of the record that row `row` stands for.
    std::size_t record_of_row(int row) const;
    // Position in `modes` of the record that the topmost selected row stands for.
    std::optional<std::size_t> selected_record() const;
    // The form's three values as a record stores them. A field not edited since a row was
    // selected gives that record's own value (the prompt trimmed as a typed one would be).
    std::string form_name() const;
    std::string form_hotkey() const;
    std::string form_prompt() const;
    // Checks a name for a new record, or for the record at `replaced`, which may keep its own.
    bool check_new_name(const QString& name, std::optional<std::size_t> replaced);

    QWidget* root;
    QString config_path;
    QFrame* tree_frame = nullptr;
    QFrame* form_frame = nullptr;
    QFrame* action_frame = nullptr;
    ModeTree* tree = nullptr;
    QMenu* mode_menu = nullptr;
    QAction* move_up_action = nullptr;
    QAction* move_down_action = nullptr;
    QLineEdit* name_var = nullptr;
    QLineEdit* hotkey_var = nullptr;
    QPlainTextEdit* prompt_text = nullptr;
    Json config;
    // The bytes of config.json as the window last read or wrote them; none while it had no file.
    // A save compares the file with them to find another program's changes.
    std::optional<QByteArray> last_bytes_;

    // The selected record's own values while its form field has not been edited since.
    std::optional<std::string> kept_name_;
    std::optional<std::string> kept_hotkey_;
    std::optional<std::string> kept_prompt_;

    QIcon warning_icon_;
    // What the list's rows mark, found at the last rebuild.
    std::unique_ptr<ModeMarks> marks_;
    // While the window itself selects a row, the form stays as it is.
    bool reselecting_ = false;
    // Set while the window sizes the name column, and once the user has sized it.
    bool sizing_name_column_ = false;
    bool name_column_sized_by_user_ = false;

    std::unique_ptr<Dialogs> own_dialogs_;
    Dialogs* dialogs_;
    bool usable_ = true;
};

} // namespace hotkeys
