#pragma once

#include "settings/config_document.h"
#include "settings/mode_rules.h"
#include "storage/config_file.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QWidget;

namespace hotkeys {
namespace DocumentMerge {
struct Followed;
} // namespace DocumentMerge
namespace SavePlan {
struct Plan;
} // namespace SavePlan

class ConfigWatcher;
class Dialogs;
class HotkeyCheck;
struct ResourceBase;
class ModeForm;
class ModeListModel;
class ModeListView;
class TakenHotkeys;

// The settings window: a list of the modes in config.json, a form to edit one, and the buttons
// that add, update, delete and save modes and launch the hotkey service. It wires the list's
// model and view and the form together and asks the questions. It builds its widgets into
// `root`, loads the file and fills the list on construction.
class SettingsApp : public QObject {
    Q_OBJECT

public:
    // `dialogs` answers every modal dialog; when null, real message boxes over `root` are used.
    explicit SettingsApp(QWidget* root, Dialogs* dialogs = nullptr);
    // What reading config.json gave, and for settings that were read, what the list shows of
    // them, when it was made with the reading (none where it could not be).
    struct Loaded {
        // What a save cut short had left, undone before the file was read.
        ConfigFile::Recovery recovery;
        ConfigFile::LoadResult file;
        std::optional<ModeRules::Listing> listing;
    };
    // config.json being read on a thread of its own: the file's path, found before the reading
    // started, and the reading's result to come.
    struct BackgroundLoad {
        QString path;
        std::future<Loaded> result;
    };
    // The same with config.json already being read elsewhere (a thread started before the
    // toolkit): the window takes the result once built, and saves to the same path.
    SettingsApp(QWidget* root, Dialogs* dialogs, BackgroundLoad loading);
    ~SettingsApp() override;

    // Starts reading resource_path's config.json on a thread of its own, for the constructor
    // above. Call it before the application object exists, so that reading and parsing the file
    // overlap the toolkit's start; the path is found on the calling thread.
    static BackgroundLoad load_in_background();

    // False when config.json exists but could not be used; the user has been told why, and the
    // program should end without touching the file. Such a window never saves.
    bool is_usable() const { return usable_; }

    const ConfigDocument& document() const { return config; }
    const QString& path() const { return config_path; }

    // The window asks `check` which hotkeys other programs on the desktop hold, and
    // `service_running` whether the hotkey service runs, instead of the platform's check and
    // hotkeys::service_running(). Only before the window is first painted.
    void use_hotkey_check(std::unique_ptr<HotkeyCheck> check,
                          std::function<bool(const QString&)> service_running);

public slots:
    // Reads config.json again and shows what it holds; a file that cannot be used is reported
    // and leaves the window with an empty document that it must not save.
    void load_config();
    void save_config();
    // Shows the document again from scratch: no row selected, the form as it is.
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
    // Moves the mode of row `from` to stand before row `before` (the number of rows for the end)
    // and selects the moved row alone, leaving the form as it is when it shows that mode.
    void move_row(int from, int before);

private:
    void build_window();
    // At start-up, a file that cannot be used ends the program after its dialog; read again, it
    // leaves the window open.
    enum class Reading { AtStartUp, Again };
    // Takes what reading config.json gave: the document, or the reason it cannot be used.
    void take_loaded(Loaded loaded, Reading reading);
    // Reads config.json and makes the listing of what it holds, as the background reading does.
    Loaded read_config() const;
    // Says at start-up why the resource base cannot be used, and what to do: the program then
    // ends.
    void refuse_resource_base(const ResourceBase& base);
    // Names the records the list cannot show as they are (`problems`), in one warning.
    void warn_about_faulty_records(const std::vector<ModeRules::Problem>& problems);
    // Says that saves will fail where config.json lies, and how to get a folder that takes them.
    void warn_about_unwritable_folder();
    // Tells the user what the undoing of a save cut short did, where it did anything.
    void tell_recovery(const ConfigFile::Recovery& recovery);
    // Saves as save_config() does and says whether the document reached the file; false when the
    // save failed or the user declined it.
    bool save();
    // The window takes the other program's versions of the modes `plan` asked about, with every
    // other change of both; the file as asked about becomes the base.
    void take_theirs(SavePlan::Plan& plan);
    void show_mode_menu(const QPoint& position);
    void update_move_actions();
    // Says on the Hotkey entry (tooltip and accessible description) which other modes use the
    // hotkey it holds, before it is stored, as the list's mark does after.
    void update_hotkey_note();
    // The row that Update, Delete and the moves act on: the list's topmost selected row, the one
    // a drag moves too.
    std::optional<int> selected_row() const;
    // Checks a name for a new record, or for the record of row `replaced`, which may keep its own.
    bool check_new_name(const QString& name, std::optional<int> replaced);
    // The base's text, which a save merges against: config.json as the window last read, followed
    // or wrote it, save that a followed change to a mode the window changed too leaves that mode
    // as it was before (so not the file's bytes then); none while it had no file.
    std::optional<std::string_view> last_bytes() const;
    // Reads config.json on a thread of its own and merges it into the window's document: while
    // the window is open, it shows what other programs write.
    void follow_file();
    // Takes what follow_file() found, unless the window's document changed meanwhile (then it
    // merges again).
    void take_followed(const std::shared_ptr<DocumentMerge::Followed>& followed);
    // While an operation waits on a dialog (or a drag runs), it holds rows and plans made before
    // it: following waits until it is done (a save merges the file itself), and the file is
    // followed then.
    class FollowingHeld;
    void hold_following();
    void release_following();

    QWidget* root;
    QString config_path;
    // The settings.
    ConfigDocument config;
    // config.json as the window last read, followed or wrote it: the base that the window's
    // changes and another program's are told apart by. A copy of the document as it was then,
    // which shares its text; null while the window had no file.
    std::shared_ptr<const ConfigDocument> base_;
    // config.json's text as the window last read, followed or wrote it: a file that still holds
    // it has not changed since.
    std::shared_ptr<const std::string> seen_;

    ConfigWatcher* watcher_ = nullptr;
    // The reading and merging of a change on disk, one at a time; another change meanwhile is
    // followed after it. The destructor waits for it.
    std::future<void> follow_run_;
    bool following_ = false;
    bool follow_again_ = false;
    int following_held_ = 0;
    // The window's document as the running merge took it.
    std::uint64_t followed_stamp_ = 0;
    // The freeing of what the last merge replaced.
    std::future<void> freeing_;

    ModeListModel* model_ = nullptr;
    ModeListView* tree = nullptr;
    ModeForm* form_ = nullptr;
    // Which hotkeys other programs hold, asked off the window's thread.
    TakenHotkeys* taken_ = nullptr;
    QMenu* mode_menu_ = nullptr;
    QAction* move_up_action_ = nullptr;
    QAction* move_down_action_ = nullptr;
    // The form's fields, by the names the rest of the program knows them by.
    QLineEdit* name_var = nullptr;
    QLineEdit* hotkey_var = nullptr;
    QPlainTextEdit* prompt_text = nullptr;

    // While move_row() selects the moved row that the form shows already, the form stays as it
    // is, with the user's edits.
    bool reselecting_ = false;

    std::unique_ptr<Dialogs> own_dialogs_;
    Dialogs* dialogs_;
    bool usable_ = true;
};

} // namespace hotkeys
