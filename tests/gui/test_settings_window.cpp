// The settings window: start-up, the mode list, the edit form and its buttons.
#include "gui/message_box_dialogs.h"
#include "gui/settings_app.h"
#include "settings/config_document.h"
#include "storage/config_file.h"
#include "storage/resource_path.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "test_files.h"

#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using hotkeys::Json;
using hotkeys::SettingsApp;
using Choice = hotkeys::Dialogs::Choice;

// addColumn<Choice> and QFETCH carry values through QVariant, which has to know the type. The
// macro specialises a template of Qt's global namespace, so it stands outside the namespaces and
// before the first test that has such a column.
Q_DECLARE_METATYPE(Choice)

namespace {

// The file most tests start from. "color" in the first mode and "theme" at the top level are
// members that the window does not show; they are here so that tests can see them survive an
// update and a save. In the raw string the \n of the second prompt is a JSON escape, so the prompt
// has two lines once parsed.
const QByteArray three_modes = R"({
  "api_key": "secret",
  "modes": [
    {"name": "Translate", "hotkey": "ctrl+t", "prompt": "Translate this.", "color": "red"},
    {"name": "Summarize", "hotkey": "ctrl+s", "prompt": "Summarize\nbriefly."},
    {"name": "Fix", "hotkey": "ctrl+f", "prompt": "Fix grammar."}
  ],
  "theme": {"dark": true}
})";

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills a table, and the test of
// the same name runs once for every row of it. A test first puts config.json into the scratch
// directory, then builds a Window, which reads the file as it starts, then drives the form and
// buttons. Dialogs do not open on the screen: they are recorded, and take_dialogs() hands them
// over as "kind: title: text" and empties the record, so a comparison covers everything shown
// since the last call.
class TestSettingsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;

    // As the program names it in its messages: with the platform's separators.
    QString config_path() const {
        // The path is built from the scratch directory itself, not from the name the window uses,
        // so a window that looked elsewhere would fail the comparisons. QFile accepts native
        // separators too, which lets one string serve for opening the file and for expected
        // messages.
        return QDir::toNativeSeparators(QDir(dir_->path()).absoluteFilePath("config.json"));
    }
    // WriteOnly truncates, so a second call replaces the whole content. The Text flag is left out
    // so that line breaks reach the disk unchanged and can be compared as bytes. The file is
    // closed, and so flushed, on return, before a Window can read it.
    void write_config(const QByteArray& bytes) {
        QFile file(config_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    // Runs before every test and every data row, so no config.json is carried over from one to the
    // next. If the check fails, Qt Test does not run the test itself, which would otherwise read
    // and write a config.json in some other directory.
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    // Without this the next init() would build the new directory object before the assignment
    // destroys the old one, and the old destructor would run while the new directory is already in
    // use.
    void cleanup() { dir_.reset(); }

    // A missing file is reported, but unlike a file that cannot be used it leaves the window
    // usable, with an empty document that may be saved.
    void starts_without_config_then_first_save_creates_it() {
        Window w;
        QCOMPARE(w.take_dialogs(),
                 QStringList{"error: Error: config.json not found at " + config_path() + "!"});
        QVERIFY(w.app->is_usable());
        QCOMPARE(w.row_count(), 0);
        // Starting up must not create the file; that is left to the first save.
        QVERIFY(!QFile::exists(config_path()));

        w.fill("Mode", "f2", "Say hi.");
        w.press("add_button");
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"information: Success: Configuration saved to config.json!"});
        // The exact bytes matter here: "api_key" is written although nobody entered one, it comes
        // before "modes", the members of a mode follow the order name, hotkey, prompt, and the
        // indentation is two spaces.
        QCOMPARE(read_file(config_path()), written_form("{\n"
                                                        "  \"api_key\": \"\",\n"
                                                        "  \"modes\": [\n"
                                                        "    {\n"
                                                        "      \"name\": \"Mode\",\n"
                                                        "      \"hotkey\": \"f2\",\n"
                                                        "      \"prompt\": \"Say hi.\"\n"
                                                        "    }\n"
                                                        "  ]\n"
                                                        "}"));
    }

    // rows() joins the two cells of a row with "|", so the order and both columns are checked in
    // one comparison.
    void window_lists_modes_in_file_order() {
        write_config(three_modes);
        Window w;
        QVERIFY(w.take_dialogs().isEmpty());
        QCOMPARE(w.root.windowTitle(), QString("Hotkey Settings Manager"));
        QCOMPARE(w.model()->columnCount(), 2);
        QCOMPARE(w.model()->headerData(0, Qt::Horizontal).toString(), QString("Mode Name"));
        QCOMPARE(w.model()->headerData(1, Qt::Horizontal).toString(), QString("Hotkey"));
        // The list is flat, so the tree view must not reserve room for expanding arrows.
        QVERIFY(!w.tree()->rootIsDecorated());
        // Several rows can be selected at once, which is why Update and Delete need a rule for the
        // row they act on; several_selected_rows_act_on_the_topmost checks it.
        QCOMPARE(w.tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(w.rows(), (QStringList{"Translate|ctrl+t", "Summarize|ctrl+s", "Fix|ctrl+f"}));
        // With no row selected at the start the form stays blank. A view that made the first row
        // current by selecting it would fill in "Translate" here.
        QVERIFY(w.selected().isEmpty());
        QCOMPARE(w.form(), (QStringList{"", "", ""}));
    }

    // Read on a thread of its own, the file gives the same window, dialogs and document as when
    // the window reads it itself. A file larger than the memory (a sparse one, which costs no
    // disk) is refused like any file that cannot be read, on either way, and left as it is.
    void reading_in_the_background_gives_the_same_window_data() {
        QTest::addColumn<QByteArray>("content"); // none: no file
        QTest::addColumn<qint64>("sparse");      // the size of a file of NUL bytes instead
        QTest::newRow("modes") << three_modes << qint64(0);
        // The record lacks a name, so this row covers a file that is usable but raises a warning,
        // in contrast to the rows whose file is missing or refused.
        QTest::newRow("faulty record")
            << QByteArray(R"({"modes": [{"hotkey": "h"}]})") << qint64(0);
        QTest::newRow("missing") << QByteArray() << qint64(0);
        QTest::newRow("syntax error") << QByteArray("{\"modes\": [") << qint64(0);
        // The cast comes before the shift because 200 << 30 does not fit a 32-bit int. The result
        // is 214,748,364,800 bytes, which the message calls 200 GB, so its unit is 2^30 bytes.
        QTest::newRow("200 GB") << QByteArray() << (qint64(200) << 30);
    }
    void reading_in_the_background_gives_the_same_window() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, sparse);
        // Empty content stands for two cases: no file at all, or the sparse file made below when a
        // size is given.
        if (!content.isEmpty())
            write_config(content);
        if (sparse != 0) {
            QFile file(config_path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Growing the file by resize() writes no data, which is what keeps it sparse on file
            // systems that support this.
            QVERIFY(file.resize(sparse));
        }
        // This window reads the file itself and serves as the reference. The second one is built
        // by hand below, because the background reader has to be passed to the constructor of
        // SettingsApp.
        Window direct;
        // The dialogs and the root widget are declared before the app that holds pointers to them.
        // Locals are destroyed in reverse order, so both outlive it.
        ScriptedDialogs dialogs;
        QWidget root;
        SettingsApp background(&root, &dialogs, SettingsApp::load_in_background());
        QStringList shown;
        // Puts the dialogs into the same "kind: title: text" form that take_dialogs() gives, so
        // the two lists can be compared directly.
        for (const auto& d : dialogs.shown)
            shown << d.kind + ": " + d.title + ": " + d.text;
        QCOMPARE(shown, direct.take_dialogs());
        QCOMPARE(background.is_usable(), direct.app->is_usable());
        // The documents are compared in written form, which also covers members that have no place
        // in the window.
        QCOMPARE(background.document().write(), direct.app->document().write());
        QCOMPARE(root.findChild<QTreeView*>("tree")->model()->rowCount(), direct.row_count());
        // The comparisons above have tied both ways together, so checking the background window
        // here holds for the direct one as well.
        if (sparse != 0) {
            QVERIFY(!background.is_usable());
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].startsWith("error: Error: Cannot read " + config_path() +
                                         ":\nThe file is 200 GB, too large to be settings"),
                     qPrintable(shown[0]));
            // An unchanged size shows that neither window truncated or replaced the file.
            QCOMPARE(QFileInfo(config_path()).size(), sparse);
        }
    }

    // Reading the file again shows what it holds now, whatever the list showed before.
    void reading_the_file_again_shows_it() {
        write_config(three_modes);
        Window w;
        // Row 2 does not exist in the next file, which has one mode. A selection kept across the
        // reading would point past the end of the new document.
        w.select({2});
        write_config(R"({"modes": [{"name": "Only", "hotkey": "o", "prompt": "p"}]})");
        w.app->load_config();
        QCOMPARE(w.rows(), QStringList{"Only|o"});
        QVERIFY(w.selected().isEmpty());
        w.select({0});
        QCOMPARE(w.form(), (QStringList{"Only", "o", "p"}));
        // An array is valid JSON but not a settings object, so the file parses and is still
        // refused. The list then has to be empty, not left with the row of the previous document.
        write_config("[]");
        w.app->load_config();
        QVERIFY(!w.app->is_usable());
        QCOMPARE(w.row_count(), 0);
    }

    // While a dialog of reading the file is open, the list may be painted or read out: it
    // already shows the new document, every cell of every row.
    void dialogs_of_reading_see_the_new_document_data() {
        QTest::addColumn<QByteArray>("content"); // none: no file
        QTest::addColumn<QStringList>("rows");
        // The second record has no name, which raises the warning, yet it has a row of its own:
        // the empty name gives "|h".
        QTest::newRow("faulty records: the warning")
            << QByteArray(R"({"modes": [{"name": "x", "hotkey": "h"}, {"hotkey": "h"}]})")
            << QStringList{"x|h", "|h"};
        QTest::newRow("no settings: the error") << QByteArray("[]") << QStringList{};
        QTest::newRow("missing: the error") << QByteArray() << QStringList{};
    }
    void dialogs_of_reading_see_the_new_document() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        write_config(three_modes);
        Window w;
        // Starting from three rows makes stale rows visible, since the expected counts below are
        // two and zero.
        QCOMPARE(w.row_count(), 3);
        if (content.isEmpty())
            QVERIFY(QFile::remove(config_path()));
        else
            write_config(content);
        // -1 cannot be a row count. If no dialog opened, the comparison at the end would fail even
        // for the rows that expect an empty list, where 0 would pass unnoticed.
        int row_count = -1;
        QStringList seen;
        // The callback runs while load_config() is still on the stack, waiting for the dialog to
        // be answered. This is the moment at which a real message box would let the window
        // repaint.
        w.dialogs.while_open = [&](const ScriptedDialogs::Shown&) {
            row_count = w.row_count();
            // Cells are read only when the count is right: the old rows would read past the
            // new document's records.
            if (row_count != rows.size())
                return;
            for (int row = 0; row < row_count; ++row) {
                QString text;
                for (int column = 0; column < 2; ++column) {
                    const QModelIndex cell = w.model()->index(row, column);
                    // The values are thrown away: asking for each role makes the model look into
                    // the record behind the cell, as painting, a tooltip or a screen reader would.
                    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole),
                                     int(Qt::AccessibleDescriptionRole), int(Qt::DecorationRole)})
                        cell.data(role);
                    text += (column ? "|" : "") + cell.data().toString();
                }
                seen << text;
            }
        };
        w.app->load_config();
        // Exactly one dialog means the callback ran once, so "seen" holds one pass over the list
        // and not several appended to each other.
        QCOMPARE(w.take_dialogs().size(), 1);
        QCOMPARE(row_count, rows.size());
        QCOMPARE(seen, rows);
    }

#ifdef Q_OS_UNIX
    // Every config.json the program makes is readable and writable by its owner alone (0600),
    // whatever the umask, as it holds the api_key; a file that exists keeps its mode. Root, as
    // the tests run, is not kept out by a mode, but the mode is set all the same.
    void every_file_made_is_its_owners_alone_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("old_mode"); // 0: no file before
        QTest::addColumn<int>("mask");     // the umask
        QTest::addColumn<int>("mode");
        // Crossing these 7 ways with the 4 umasks below gives 28 data rows. The expected mode
        // belongs to the way alone and is not derived from the umask.
        const struct {
            const char* name;
            const char* way;
            int old_mode;
            int mode;
        } ways[] = {
            {"first Save to JSON", "save", 0, 0600},
            {"first Save & Launch", "launch", 0, 0600},
            {"first save through a link to no file yet", "link", 0, 0600},
            {"first save of the file layer", "file", 0, 0600},
            {"first start of a packaged build", "example", 0, 0600},
            {"Save to JSON over a 0644 file", "save", 0644, 0644},
            {"Save & Launch over a 0640 file", "launch", 0640, 0640},
        };
        for (const auto& w : ways) {
            // The masks are chosen to expose a mode left to the umask. A file created with 0666
            // would end as 0644 under 022 and as 0666 under 0. Under 0277 even a file created with
            // 0600 would end as 0400, without the owner's write permission, so the mode has to be
            // set explicitly.
            for (const int mask : {022, 0, 077, 0277}) {
                QTest::addRow("%s, umask %03o", w.name, mask)
                    << QString(w.way) << w.old_mode << mask << w.mode;
            }
        }
    }
    void every_file_made_is_its_owners_alone() {
        QFETCH(QString, way);
        QFETCH(int, old_mode);
        QFETCH(int, mask);
        QFETCH(int, mode);
        // For the link case the file to be examined is the one the link points to, because that is
        // where the settings end up.
        const QString target = way == "link" ? dir_->file("real.json") : config_path();
        if (way == "link")
            QVERIFY(QFile::link("real.json", config_path()));
        // The old file is prepared before the umask changes, and chmod() ignores the umask, so the
        // starting mode is exactly the one in the table.
        if (old_mode != 0) {
            write_config(three_modes);
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(old_mode)), 0);
        }
        // The umask belongs to the whole process, not to this test, so the old value is kept and
        // put back once the file has been made.
        const mode_t mask_before = ::umask(mode_t(mask));
        if (way == "example") {
            write_file(dir_->file("config.example.json"), three_modes);
            QVERIFY(hotkeys::make_config_from_example(config_path(),
                                                      dir_->file("config.example.json")));
        } else if (way == "file") {
            // This way skips the window and its buttons, so the mode has to come from the code
            // that writes the file, not from the code behind a button.
            QVERIFY(test_support::save_document(config_path(), hotkeys::ConfigDocument()).ok);
        } else {
            // The window is built under the changed umask. Its start-up dialogs differ between the
            // ways, with an error when there is no file yet, so they are dropped here.
            Window w;
            w.take_dialogs();
            w.fill("Mode", "f2", "Say hi.");
            w.press("add_button");
            w.press(way == "launch" ? "launch_button" : "save_button");
            const QStringList shown = w.take_dialogs();
            QVERIFY(!shown.isEmpty());
            // Just the first dialog is compared, so the launch way is free to show more after it.
            // What counts is that the save came first and succeeded.
            QCOMPARE(shown[0], "information: Success: Configuration saved to config.json!");
        }
        ::umask(mask_before);
        struct stat status;
        // stat() follows a symbolic link, so the mode read is that of the real file and not of the
        // link.
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
        // 07777 cuts off the bits for the file type and keeps the permissions together with the
        // set-user-ID, set-group-ID and sticky bits, so an extra bit would fail the comparison
        // too.
        QCOMPARE(status.st_mode & 07777, mode_t(mode));
        // Saving has to write through the link. Replacing config.json by renaming a new file over
        // it would turn the link into a plain file.
        QCOMPARE(QFileInfo(config_path()).isSymLink(), way == "link");
    }
#endif

    // A window on a file it could not use never writes it, whatever the user answers.
    void unusable_window_never_saves_data() {
        QTest::addColumn<bool>("read_again"); // the file became unusable after a good read
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("started on it, Save") << false << QByteArray("save_button");
        QTest::newRow("read again, Save") << true << QByteArray("save_button");
        QTest::newRow("read again, Save & Launch") << true << QByteArray("launch_button");
    }
    void unusable_window_never_saves() {
        QFETCH(bool, read_again);
        QFETCH(QByteArray, button);
        const QByteArray unusable = "[\"not settings\"]";
        // The window either starts on the unusable file or starts on a good one, which is then
        // swapped and read again. The second path shows that an earlier good reading gives no
        // right to save.
        write_config(read_again ? three_modes : unusable);
        Window w;
        if (read_again) {
            write_config(unusable);
            w.app->load_config();
        }
        QVERIFY(!w.app->is_usable());
        w.take_dialogs();
        // A new mode gives the window something worth saving. The list of dialogs compared below
        // has a single entry, so this press shows none of its own.
        w.fill("New", "n", "p");
        w.press("add_button");
        // Two answers of yes are ready in case the window asks whether to save anyway. The
        // expected list has no question in it, so they must not be needed.
        w.dialogs.answers = {true, true};
        w.press(button.constData());
        QCOMPARE(w.take_dialogs(),
                 QStringList{"error: Error: config.json could not be used when it was read, so "
                             "nothing is saved over it."});
        QCOMPARE(read_file(config_path()), unusable);
    }

    // A file refused at start-up ends the program after the dialog: after the reason, the dialog
    // says so and what to do next. Read again later, the window stays, and the reason is all.
    void refusal_at_start_up_says_what_happens_next_data() {
        // A null QByteArray and an empty one mean different things in this table: QByteArray("")
        // is a file of zero bytes, while QByteArray() asks for a directory in place of the file.
        // The test tells them apart by isNull(), since isEmpty() is true for both.
        QTest::addColumn<QByteArray>("content"); // none: a directory named config.json
        QTest::addColumn<QString>("next_step");
        const QString closes = "The program closes now, without opening its window. ";
        QTest::newRow("syntax error")
            << QByteArray("{\n  \"modes\": [\n    {\"name\" \"x\"}\n  ]\n}")
            << closes + "Correct config.json with a text editor at the line and column named "
                        "above, then start the program again.";
        QTest::newRow("not settings")
            << QByteArray("[]")
            << closes + "Correct config.json with a text editor at the line and column named "
                        "above, then start the program again.";
        // A single line break is not treated as an empty file: it still has a line and a column to
        // point at, so it gets the advice for syntax errors.
        QTest::newRow("white space only")
            << QByteArray("\n")
            << closes + "Correct config.json with a text editor at the line and column named "
                        "above, then start the program again.";
        // With zero bytes there is no place to name, so the advice is to write the settings or
        // delete the file. Deleting helps because a missing file leaves the window usable.
        QTest::newRow("empty") << QByteArray("")
                               << closes + "Write the settings into config.json with a text "
                                           "editor, or delete it, then start the program again.";
        QTest::newRow("unreadable")
            << QByteArray()
            << closes + "config.json is left as it is. Make it a file you may "
                        "read, then start the program again.";
    }
    void refusal_at_start_up_says_what_happens_next() {
        QFETCH(QByteArray, content);
        QFETCH(QString, next_step);
        if (content.isNull())
            QVERIFY(QDir(dir_->path()).mkdir("config.json"));
        else
            write_config(content);
        // The reason is fetched from the file layer instead of being spelled out, so this test
        // checks what the window adds to it and does not depend on the parser's wording.
        const QString reason = hotkeys::ConfigFile::load(config_path()).problem;
        QVERIFY(!reason.isEmpty());
        Window w;
        QVERIFY(!w.app->is_usable());
        QCOMPARE(w.take_dialogs(), QStringList{"error: Error: " + reason + "\n\n" + next_step});
        // The same file is read again with the window already built. The program does not close
        // this time, so the sentence about closing and the next step must be gone.
        w.app->load_config();
        QCOMPARE(w.take_dialogs(), QStringList{"error: Error: " + reason});
        if (!content.isNull())
            QCOMPARE(read_file(config_path()), content);
    }

    void controls_are_labelled_and_reachable_with_tab() {
        write_config(three_modes);
        Window w;
        w.root.show();
        // Keyboard focus needs a window that is really on the screen, so the test waits for it
        // before sending keys.
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        const struct {
            const char* label;
            const char* text;
            QWidget* field;
        } labels[] = {{"name_label", "Name:", w.name()},
                      {"hotkey_label", "Hotkey:", w.hotkey()},
                      {"prompt_label", "Prompt:", w.prompt()}};
        for (const auto& l : labels) {
            QCOMPARE(w.find<QLabel>(l.label)->text(), QString(l.text));
            // The buddy ties a label to its field, which gives the field a name for screen readers
            // and a target for the label's shortcut, if it has one.
            QCOMPARE(w.find<QLabel>(l.label)->buddy(), l.field);
        }
        // "&&" is how a button text spells one visible ampersand; a single "&" would be swallowed
        // and make the next character a shortcut. The escaped bytes are the UTF-8 form of U+1F680,
        // so the test does not depend on the encoding of the source file.
        const QList<QPair<const char*, QString>> buttons = {
            {"add_button", "Add New"},
            {"update_button", "Update Selected"},
            {"delete_button", "Delete Selected"},
            {"save_button", "Save to JSON"},
            {"launch_button", QString::fromUtf8("\xF0\x9F\x9A\x80 Save && Launch Hotkey Service")}};
        for (const auto& [name, text] : buttons)
            QCOMPARE(w.find<QPushButton>(name)->text(), text);

        // Tab visits every control in reading order.
        const QList<QWidget*> expected = {w.tree(),
                                          w.name(),
                                          w.hotkey(),
                                          w.prompt(),
                                          w.find<QPushButton>("add_button"),
                                          w.find<QPushButton>("update_button"),
                                          w.find<QPushButton>("delete_button"),
                                          w.find<QPushButton>("save_button"),
                                          w.find<QPushButton>("launch_button")};
        w.tree()->setFocus();
        // The window system may hand over the focus a little later, so the check is repeated until
        // it holds or times out.
        QTRY_COMPARE(QApplication::focusWidget(), w.tree());
        // Starts at 1 because the list already has the focus. The step from the prompt to "Add
        // New" is the telling one: a plain text box by default takes Tab as a character to type,
        // so it has to be set to pass the focus on.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected[i]);
        }
    }

    // Having no "modes" member is an accepted form of the file, not a fault, so no dialog appears.
    void file_without_modes_opens_with_empty_list() {
        write_config(R"({"api_key": "k"})");
        Window w;
        QVERIFY(w.take_dialogs().isEmpty());
        QCOMPARE(w.row_count(), 0);
    }

    void unusable_file_is_reported_and_never_written() {
        // The comma after "a" is the error. In the second line, with its two leading spaces, "a"
        // ends at column 14, the comma is column 15 and the closing brace, the first character
        // that cannot follow, is column 16.
        const QByteArray broken = "{\"modes\": [\n  {\"name\": \"a\",}\n]}";
        write_config(broken);
        {
            // The window lives in its own block, so its destruction comes before the file is
            // compared. A write on closing would be caught as well.
            Window w;
            QVERIFY(!w.app->is_usable());
            const QStringList shown = w.take_dialogs();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].startsWith("error: Error: "), qPrintable(shown[0]));
            QVERIFY2(shown[0].contains(config_path()), qPrintable(shown[0]));
            QVERIFY2(shown[0].contains("Line 2, column 16"), qPrintable(shown[0]));
        }
        QCOMPARE(read_file(config_path()), broken);
    }

    // The numbers in the messages count the entries of "modes" from 1 and include those that are
    // not objects. The number 42 is therefore entry 2 and the record without a name is mode 3,
    // although it is in row 1 of the list. Missing prompts are not reported, and of two modes with
    // the same name the later one is marked.
    void records_the_list_cannot_show_are_kept_and_warned_about_once() {
        const QByteArray odd = R"({"modes": [
            {"name": "ok", "hotkey": "h", "prompt": "p"},
            42,
            {"hotkey": "no name"},
            {"name": "twin", "hotkey": 7},
            {"name": "twin", "hotkey": "second"}
        ]})";
        write_config(odd);
        Window w;
        const QStringList shown = w.take_dialogs();
        // The warning says what the list does with each: objects are listed with a mark, the
        // rest is not listed; all stay in the file as they are.
        QCOMPARE(shown,
                 QStringList{"warning: Warning: Some modes in config.json are not as the window "
                             "expects. The list marks each with a warning sign beside its name, "
                             "and the mark's tooltip says what is wrong:\n"
                             "Mode 3: has no name\n"
                             "Mode 4: its hotkey is not text\n"
                             "Mode 5: its name \"twin\" is also the name of Mode 4\n\n"
                             "Some entries of \"modes\" in config.json are not modes, and the "
                             "list does not show them:\n"
                             "Entry 2 of \"modes\" is a number, not an object\n\n"
                             "All of them are kept in the file unchanged. \"Update Selected\" "
                             "changes only the fields you edit, and trims white space around "
                             "the prompt."});
        // Every object has a row; missing or non-text values show as empty cells.
        QCOMPARE(w.rows(), (QStringList{"ok|h", "|no name", "twin|", "twin|second"}));

        // The record without a name can still be selected, edited and saved back.
        w.select({1});
        // Row 1 is the third entry of the file, as 42 has no row. A lookup that used the row
        // number as an index into "modes" would reach 42 instead.
        QCOMPARE(w.form(), (QStringList{"", "no name", ""}));
        const Json before = test_support::json_of(w.app->document());
        w.press("save_button");
        QCOMPARE(test_support::json_of(w.app->document()), before);
        // The texts are parsed before they are compared because saving changes the layout of the
        // file but not its values. The entry 42 has to be among them.
        QCOMPARE(Json::parse(read_file(config_path()).toStdString()),
                 Json::parse(odd.toStdString()));
    }

    // The list of faults stops after 20, so 25 faulty records give 20 lines and "...and 5 more."
    // The warning stays short enough for a dialog, while the list still has a row for all 25.
    void many_faulty_records_are_counted_not_all_listed() {
        QByteArray modes = "{\"modes\": [";
        for (int i = 0; i < 25; ++i)
            modes += QByteArray(i ? "," : "") + "{\"hotkey\": \"h\"}";
        write_config(modes + "]}");
        Window w;
        const QStringList shown = w.take_dialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains("\nMode 20: has no name\n...and 5 more.\n"),
                 qPrintable(shown[0]));
        QVERIFY(!shown[0].contains("Mode 21:"));
        QCOMPARE(w.row_count(), 25);
    }

    void selecting_a_row_fills_the_form() {
        write_config(three_modes);
        Window w;
        // The fields are filled first so that a selection which left one of them alone would show
        // "typed".
        w.fill("typed", "typed", "typed");
        w.select({1});
        QCOMPARE(w.form(), (QStringList{"Summarize", "ctrl+s", "Summarize\nbriefly."}));
        // An empty selection leaves the form as it is.
        w.tree()->clearSelection();
        QCOMPARE(w.form(), (QStringList{"Summarize", "ctrl+s", "Summarize\nbriefly."}));
    }

    // A prompt that is not text and one that is missing both have to empty the box. Text left over
    // from before is put in each time, since it would otherwise pass for the prompt of the
    // selected mode.
    void selecting_a_record_without_text_prompt_empties_the_prompt() {
        write_config(
            R"({"modes": [{"name": "a", "hotkey": "h", "prompt": ["x"]}, {"name": "b", "hotkey": "g"}]})");
        Window w;
        w.fill("", "", "left over");
        w.select({0});
        QCOMPARE(w.form(), (QStringList{"a", "h", ""}));
        w.prompt()->setPlainText("left over");
        w.select({1});
        QCOMPARE(w.form(), (QStringList{"b", "g", ""}));
    }

    void add_appends_a_trimmed_record_and_clears_the_form() {
        write_config(three_modes);
        Window w;
        // Name and hotkey are stored exactly as typed, spaces included. The prompt loses white
        // space at both ends, in the wide sense of Python's strip(): U+001C at the start and the
        // ideographic space U+3000 at the end go too. The blank line, the double space and the
        // no-break space inside it stay.
        w.fill("  Spaced ", " alt+x ",
               QString::fromUtf16(u"\x1c\n\n \t Line one\n\n  line\u00a0two \u3000\n\n"));
        w.press("add_button");
        QVERIFY(w.take_dialogs().isEmpty());
        QCOMPARE(w.modes().size(), std::size_t(4));
        QCOMPARE(
            w.modes()[3].dump(),
            Json::parse(
                u8R"({"name": "  Spaced ", "hotkey": " alt+x ", "prompt": "Line one\n\n  line\u00a0two"})")
                .dump());
        QCOMPARE(w.rows().last(), QString("  Spaced | alt+x "));
        QCOMPARE(w.form(), (QStringList{"", "", ""}));

        // Only the name is required. An empty prompt is stored as an empty string instead of
        // leaving the member out.
        w.fill("Empty prompt", "", "");
        w.press("add_button");
        QCOMPARE(w.modes()[4]["prompt"], Json(""));
    }

    // Return and Shift+Return both type a line break; Qt's own Shift+Return would store U+2028.
    void typed_line_breaks_are_stored_as_newlines() {
        // No config.json is needed here: without one the window is usable and its list is empty,
        // so the new mode is the first.
        Window w;
        w.root.show();
        w.name()->setText("Typed");
        w.prompt()->setFocus();
        QTest::keyClicks(w.prompt(), "a");
        QTest::keyClick(w.prompt(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(w.prompt(), "b");
        // Enter on the keypad is a key of its own in Qt and arrives with the keypad modifier, so
        // handling Return alone would miss it.
        QTest::keyClick(w.prompt(), Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        QTest::keyClicks(w.prompt(), "c");
        QTest::keyClick(w.prompt(), Qt::Key_Return);
        QTest::keyClicks(w.prompt(), "d");
        w.press("add_button");
        QCOMPARE(w.modes()[0]["prompt"], Json("a\nb\nc\nd"));
    }

    void add_refuses_empty_and_taken_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Mode Name cannot be empty.";
        QTest::newRow("taken") << "Fix"
                               << "A mode named 'Fix' already exists.";
    }
    void add_refuses_empty_and_taken_names() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        write_config(three_modes);
        Window w;
        const Json before = test_support::json_of(w.app->document());
        w.fill(name, "k", "p");
        w.press("add_button");
        QCOMPARE(w.take_dialogs(), QStringList{"warning: Warning: " + message});
        QCOMPARE(test_support::json_of(w.app->document()), before);
        // After a refusal the form keeps what was typed, so that the user can correct the name
        // without entering the rest again. A successful add clears it.
        QCOMPARE(w.form(), (QStringList{name, "k", "p"}));
    }

    // The name is not trimmed, so a single space is not empty. The file has no "modes", so adding
    // has to create the array; comparing the dumped text also shows that it goes after the members
    // already there.
    void add_accepts_a_name_of_spaces_and_creates_modes() {
        write_config(R"({"api_key": "k"})");
        Window w;
        w.fill(" ", "", "");
        w.press("add_button");
        QVERIFY(w.take_dialogs().isEmpty());
        QCOMPARE(test_support::json_of(w.app->document()).dump(),
                 std::string(R"({"api_key":"k","modes":[{"name":" ","hotkey":"","prompt":""}]})"));
    }

    void update_sets_the_fields_in_place_and_keeps_other_members() {
        write_config(three_modes);
        Window w;
        w.select({0});
        // The prompt is given with white space around it. The record gets the trimmed text, while
        // the comparison of the form below expects the untrimmed one, because updating does not
        // write back into the boxes.
        w.fill("Renamed", "ctrl+r", "  New prompt.\n");
        w.press("update_button");
        QVERIFY(w.take_dialogs().isEmpty());
        // Same position; the fields change where they stand and the member the window does not
        // show stays with its value.
        QCOMPARE(w.modes()[0].dump(), std::string(R"({"name":"Renamed","hotkey":"ctrl+r",)"
                                                  R"("prompt":"New prompt.","color":"red"})"));
        QCOMPARE(w.rows(), (QStringList{"Renamed|ctrl+r", "Summarize|ctrl+s", "Fix|ctrl+f"}));
        // Updating clears the selection but not the form, so a second press of Update needs a new
        // selection first.
        QVERIFY(w.selected().isEmpty());
        QCOMPARE(w.form(), (QStringList{"Renamed", "ctrl+r", "  New prompt.\n"}));
        QCOMPARE(test_support::json_of(w.app->document())["api_key"], Json("secret"));
    }

    void update_without_edits_keeps_the_record_exactly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("prompt");
        // Line breaks the prompt box has no form for, and texts longer than an entry's default
        // limit of 32,767 characters.
        QTest::newRow("CR LF") << "a"
                               << "h"
                               << "one\r\ntwo";
        QTest::newRow("lone CR") << "a"
                                 << "h"
                                 << "one\rtwo";
        QTest::newRow("paragraph separator") << "a"
                                             << "h" << QString::fromUtf16(u"one\u2029two");
        // U+FDD0 is a code point that Unicode sets aside for internal use, and a text box may give
        // back something else for it. The row shows that an untouched prompt is not read back from
        // the box.
        QTest::newRow("noncharacter") << "a"
                                      << "h" << QString::fromUtf16(u"one\ufdd0two");
        // The NUL is added as a QChar because inside the literal it would end the string that
        // fromUtf16 reads. The last character lies outside the 16-bit range and takes two code
        // units.
        QTest::newRow("every kind of character")
            << "a"
            << "h"
            << QString::fromUtf16(u"tab\tlf\nnbsp\u00a0ls\u2028nul") + QChar(0) +
                   QString::fromUtf16(u"end\U0001F680");
        QTest::newRow("long name") << QString(40000, 'n') << "h"
                                   << "p";
        QTest::newRow("long hotkey") << "a" << QString(40000, 'k') << "p";
    }
    void update_without_edits_keeps_the_record_exactly() {
        QFETCH(QString, name);
        QFETCH(QString, hotkey);
        QFETCH(QString, prompt);
        // The record under test is put second, so an update that touched the first record instead
        // of the selected one would not pass.
        Json file = Json::parse(R"({"modes": [{"name": "other", "hotkey": "x"}]})");
        file["modes"].push_back(Json{{"name", name.toStdString()},
                                     {"hotkey", hotkey.toStdString()},
                                     {"prompt", prompt.toStdString()}});
        write_config(QByteArray::fromStdString(file.dump()));
        Window w;
        const Json before = w.modes()[1];
        w.select({1});
        // Nothing is edited between selecting and updating. None of the prompts in the table
        // starts or ends with white space, so trimming has nothing to remove and the record has to
        // come back identical.
        w.press("update_button");
        QVERIFY(w.take_dialogs().isEmpty());
        QCOMPARE(w.modes()[1], before);
    }

    // What the JSON library cannot hold (lone surrogates, NaN and the infinities, an integer
    // beyond 64 bits, a number beyond a double's range) goes through Update and Save as Python
    // writes it, whatever the prompt's white space; compared as bytes, as no library reads it.
    void update_and_save_keep_what_the_library_cannot_hold_data() {
        // Both columns hold JSON source with its quotes, not the text it stands for, because the
        // escapes themselves are compared.
        QTest::addColumn<QByteArray>("prompt"); // as the file has it
        QTest::addColumn<QByteArray>("saved");  // as the save writes it
        QTest::newRow("lone surrogates")
            << QByteArray(R"("\ud800 and \uDFFF")") << QByteArray(R"("\ud800 and \udfff")");
        QTest::newRow("lone surrogate before trimmed white space")
            << QByteArray(R"("\ud800\u00a0")") << QByteArray(R"("\ud800")");
        // The byte order mark is not white space, so it stays at the start of the prompt while the
        // space at the end goes.
        QTest::newRow("byte order mark before trimmed white space")
            << QByteArray(R"("\ufeffp ")") << QByteArray(R"("\ufeffp")");
        QTest::newRow("lone surrogate inside trimmed white space")
            << QByteArray(R"("  \ud800 half a pair  ")") << QByteArray(R"("\ud800 half a pair")");
    }
    void update_and_save_keep_what_the_library_cannot_hold() {
        QFETCH(QByteArray, prompt);
        QFETCH(QByteArray, saved);
        // The key and the name hold lone surrogates as well, and the list "n" holds the numbers,
        // so values outside the edited record's visible fields are covered too.
        write_config(R"({"api_key": "\ud83d", "modes": [{"name": "n\udc00", "hotkey": "h", )"
                     R"("prompt": )" +
                     prompt +
                     R"(, "n": [NaN, -Infinity, 123456789012345678901234567890, 1e400, -0]}]})");
        Window w;
        w.select({0});
        // Just the hotkey is edited. The name has to pass through untouched, and the prompt goes
        // through the trimming for unedited prompts.
        w.hotkey()->setText("ctrl+k");
        w.press("update_button");
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"information: Success: Configuration saved to config.json!"});
        // The long integer keeps all its digits, and 1e400 is written as it was spelled instead of
        // turning into infinity. -0 is an integer here and comes out as 0.
        QCOMPARE(read_file(config_path()),
                 written_form("{\n  \"api_key\": \"\\ud83d\",\n  \"modes\": [\n    {\n"
                              "      \"name\": \"n\\udc00\",\n      \"hotkey\": \"ctrl+k\",\n"
                              "      \"prompt\": " +
                              saved +
                              ",\n      \"n\": [\n        NaN,\n        -Infinity,\n"
                              "        123456789012345678901234567890,\n        1e400,\n"
                              "        0\n      ]\n    }\n  ]\n}"));
    }

    // A field the user did not edit keeps its value whatever it is, also when it is no text and
    // its box shows nothing; a missing one stays missing. An edited field is written as typed.
    void update_keeps_unedited_values_that_are_not_text_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("edited"); // the field given the text "typed"
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a number and a list")
            << QByteArray(R"({"name": "a", "hotkey": 5, "prompt": ["x"]})") << "name"
            << QByteArray(R"({"name": "typed", "hotkey": 5, "prompt": ["x"]})");
        QTest::newRow("null and an object")
            << QByteArray(R"({"name": "a", "hotkey": null, "prompt": {"k": [1.5, true]}})")
            << "name"
            << QByteArray(R"({"name": "typed", "hotkey": null, "prompt": {"k": [1.5, true]}})");
        QTest::newRow("missing members stay missing")
            << QByteArray(R"({"name": "a", "extra": 1})") << "name"
            << QByteArray(R"({"name": "typed", "extra": 1})");
        // The box for a name of 7 is empty, yet the update is accepted. The check for an empty
        // name must look at whether the name was edited, not just at the box.
        QTest::newRow("a name that is no text")
            << QByteArray(R"({"name": 7, "hotkey": "h", "prompt": "p"})") << "hotkey"
            << QByteArray(R"({"name": 7, "hotkey": "typed", "prompt": "p"})");
        // Typing into a field whose member is missing adds that member at the end, while the name
        // stays missing.
        QTest::newRow("no name") << QByteArray(R"({"hotkey": "h"})") << "prompt"
                                 << QByteArray(R"({"hotkey": "h", "prompt": "typed"})");
        // An empty name is refused when the user enters it, as update_refuses_bad_input shows, but
        // one that came from the file and was not edited does not block changes to other fields.
        QTest::newRow("an empty name, kept as it is")
            << QByteArray(R"({"name": "", "hotkey": "h", "prompt": "p"})") << "hotkey"
            << QByteArray(R"({"name": "", "hotkey": "typed", "prompt": "p"})");
        QTest::newRow("an edited field that was no text")
            << QByteArray(R"({"name": "a", "hotkey": false, "prompt": 0})") << "hotkey"
            << QByteArray(R"({"name": "a", "hotkey": "typed", "prompt": 0})");
    }
    void update_keeps_unedited_values_that_are_not_text() {
        QFETCH(QByteArray, record);
        QFETCH(QString, edited);
        QFETCH(QByteArray, expected);
        // Builds the input and the expected document in the same way, so they differ in the first
        // mode alone. The second mode is there to show that the update leaves its neighbour as it
        // was.
        const auto document = [](const QByteArray& mode) {
            return Json::parse(R"({"api_key": "k", "modes": [)" + mode.toStdString() +
                               R"(, {"name": "other", "hotkey": "o", "prompt": "p"}]})");
        };
        write_config(QByteArray::fromStdString(document(record).dump()));
        Window w;
        // Most of these records raise a warning at start-up, which is not what this test is about.
        w.take_dialogs();
        w.select({0});
        if (edited == "name")
            w.name()->setText("typed");
        else if (edited == "hotkey")
            w.hotkey()->setText("typed");
        else
            w.prompt()->setPlainText("typed");
        w.press("update_button");
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"information: Success: Configuration saved to config.json!"});
        QCOMPARE(read_file(config_path()), test_support::file_bytes_of(document(expected)));
    }

    // For an untouched prompt the stored text counts and not the box, which has no form for CR LF.
    // Trimming "\n one\r\ntwo \r\n" takes the ends away and leaves "one\r\ntwo", with the inner CR
    // LF intact.
    void update_stores_an_untouched_prompt_trimmed_and_edited_fields_as_typed() {
        write_config(
            R"({"modes": [{"name": "a", "hotkey": "h", "prompt": "\n one\r\ntwo \r\n"}]})");
        Window w;
        w.select({0});
        w.hotkey()->setText("ctrl+h");
        w.press("update_button");
        QCOMPARE(w.modes()[0].dump(),
                 std::string(R"({"name":"a","hotkey":"ctrl+h","prompt":"one\r\ntwo"})"));

        // Once edited, the box's own text counts, with its own line breaks.
        w.select({0});
        // The box turns the CR LF it is given into its own line break, so the edited prompt is
        // stored with \n alone.
        w.prompt()->setPlainText("three\r\nfour");
        // A line edit cuts its text at 32,767 characters by default, so 40,000 characters come
        // through whole only if the limit has been raised.
        w.name()->setText(QString(40000, 'n'));
        w.press("update_button");
        QCOMPARE(w.modes()[0]["prompt"], Json("three\nfour"));
        QCOMPARE(w.modes()[0]["name"], Json(std::string(40000, 'n')));
    }

    // The check for a taken name has to leave out the selected mode itself, or no mode could be
    // updated without renaming it.
    void update_may_keep_the_own_name() {
        write_config(three_modes);
        Window w;
        w.select({2});
        w.hotkey()->setText("f12");
        w.press("update_button");
        QVERIFY(w.take_dialogs().isEmpty());
        QCOMPARE(w.rows().last(), QString("Fix|f12"));
    }

    void update_refuses_bad_input_data() {
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The name is one that is already taken, yet the message is about the selection, so the
        // selection is checked first.
        QTest::newRow("nothing selected") << QList<int>{} << "Fix"
                                          << "Please select a mode to update.";
        QTest::newRow("empty name") << QList<int>{0} << ""
                                    << "Mode Name cannot be empty.";
        QTest::newRow("name of another mode") << QList<int>{0} << "Fix"
                                              << "A mode named 'Fix' already exists.";
    }
    void update_refuses_bad_input() {
        QFETCH(QList<int>, selection);
        QFETCH(QString, name);
        QFETCH(QString, message);
        write_config(three_modes);
        Window w;
        w.select(selection);
        const Json before = test_support::json_of(w.app->document());
        // The name is set after the selection, because selecting a row fills the form and would
        // overwrite it.
        w.name()->setText(name);
        w.press("update_button");
        QCOMPARE(w.take_dialogs(), QStringList{"warning: Warning: " + message});
        QCOMPARE(test_support::json_of(w.app->document()), before);
        // A refusal keeps the selection, so the user can correct the name and press Update again.
        QCOMPARE(w.selected().size(), selection.size());
    }

    void each_row_stands_for_its_own_record() {
        // Records the list shows although they have no usable name: no name, a name that is not
        // text, and a name used twice.
        write_config(R"({"modes": [
            {"hotkey": "h1", "prompt": "p1"},
            {"name": 5, "hotkey": "h2", "prompt": "p2"},
            {"name": "twin", "hotkey": "t1", "prompt": "first"},
            {"name": "twin", "hotkey": "t2", "prompt": "second"},
            {"name": "solo", "hotkey": "s", "prompt": "p"}
        ]})");
        Window w;
        w.take_dialogs();
        w.select({1});
        // The name 5 is not text, so its box is empty, but the hotkey and prompt belong to this
        // very record and not to the other one with an empty name cell.
        QCOMPARE(w.form(), (QStringList{"", "h2", "p2"}));
        w.select({3});
        QCOMPARE(w.form(), (QStringList{"twin", "t2", "second"}));

        // Update replaces the selected record and may keep its name, shared or not.
        w.hotkey()->setText("t3");
        w.press("update_button");
        QVERIFY(w.take_dialogs().isEmpty());
        // The name "twin" was not edited, so sharing it is no obstacle. A lookup by name would
        // have changed the first "twin" to t3.
        QCOMPARE(w.rows(), (QStringList{"|h1", "|h2", "twin|t1", "twin|t3", "solo|s"}));
        QCOMPARE(w.modes()[2]["prompt"], Json("first"));

        // Renaming to another mode's name is still refused.
        w.select({4});
        w.name()->setText("twin");
        w.press("update_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"warning: Warning: A mode named 'twin' already exists."});

        // Delete removes the selected row's record alone, also where another shares its name.
        w.select({1});
        w.dialogs.answers = {true};
        w.press("delete_button");
        // The question quotes the name as the list shows it, so a name that is not text leaves the
        // quotes empty.
        QCOMPARE(w.take_dialogs(), QStringList{"question: Confirm Delete: Are you sure you want "
                                               "to delete the '' mode?"});
        QCOMPARE(w.rows(), (QStringList{"|h1", "twin|t1", "twin|t3", "solo|s"}));
        // With the earlier row gone, row 2 is now the "twin" that was updated to t3. Its namesake
        // with t1 moved up to row 1 and has to remain.
        w.select({2});
        w.dialogs.answers = {true};
        w.press("delete_button");
        QCOMPARE(w.take_dialogs(), QStringList{"question: Confirm Delete: Are you sure you want "
                                               "to delete the 'twin' mode?"});
        QCOMPARE(w.rows(), (QStringList{"|h1", "twin|t1", "solo|s"}));
        QCOMPARE(w.modes()[1]["prompt"], Json("first"));
        QCOMPARE(w.modes()[0].dump(), std::string(R"({"hotkey":"h1","prompt":"p1"})"));
    }

    void delete_asks_and_no_changes_nothing() {
        write_config(three_modes);
        Window w;
        w.select({1});
        w.dialogs.answers = {false};
        w.press("delete_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"question: Confirm Delete: Are you sure you want to delete the "
                             "'Summarize' mode?"});
        QCOMPARE(w.modes().size(), std::size_t(3));
        // Answering no leaves the selection and the form as they were, so the user can go on with
        // the same mode.
        QCOMPARE(w.selected().size(), 1);
        QCOMPARE(w.selected().first(), QString("Summarize"));
        QCOMPARE(w.form(), (QStringList{"Summarize", "ctrl+s", "Summarize\nbriefly."}));
    }

    void delete_yes_removes_the_selected_record_only() {
        // A hand-edited file may hold a name twice; Delete removes the selected row's record.
        write_config(R"({"modes": [{"name": "a", "hotkey": "1"}, {"name": "b", "hotkey": "2"},
                                    {"name": "a", "hotkey": "3"}]})");
        Window w;
        w.take_dialogs();
        // The last "a" is selected. Deleting by name would remove the first one and leave "b|2"
        // and "a|3".
        w.select({2});
        w.dialogs.answers = {true};
        w.press("delete_button");
        QCOMPARE(w.take_dialogs().size(), 1);
        QCOMPARE(w.rows(), (QStringList{"a|1", "b|2"}));
        // Deleting clears the form, unlike updating, because the text in it belonged to a mode
        // that no longer exists.
        QCOMPARE(w.form(), (QStringList{"", "", ""}));
        QVERIFY(w.selected().isEmpty());
    }

    void delete_without_selection_warns() {
        write_config(three_modes);
        Window w;
        w.press("delete_button");
        // The warning is the only dialog, so without a selection the question is not asked at all.
        QCOMPARE(w.take_dialogs(),
                 QStringList{"warning: Warning: Please select a mode to delete."});
        QCOMPARE(w.modes().size(), std::size_t(3));
    }

    void several_selected_rows_act_on_the_topmost() {
        write_config(three_modes);
        Window w;
        // The rows are given from the bottom up to show that the position in the list decides and
        // not the order of selecting: of rows 2 and 1, the update goes to row 1.
        w.select({2, 1});
        w.fill("Top", "t", "p");
        w.press("update_button");
        QCOMPARE(w.rows(), (QStringList{"Translate|ctrl+t", "Top|t", "Fix|ctrl+f"}));

        // Updating cleared the selection, so it is set again. Here rows 2 and 0 are selected, and
        // both the question and the removal concern row 0.
        w.select({2, 0});
        w.dialogs.answers = {true};
        w.press("delete_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"question: Confirm Delete: Are you sure you want to delete the "
                             "'Translate' mode?"});
        QCOMPARE(w.rows(), (QStringList{"Top|t", "Fix|ctrl+f"}));
    }

    void rebuild_clears_selection_but_not_form() {
        write_config(three_modes);
        Window w;
        w.select({0});
        w.name()->setText("edited");
        // Rebuilding the list drops the selection, but an edit in progress has to survive it: the
        // name stays "edited" and is not refilled from the record.
        w.app->populate_tree();
        QVERIFY(w.selected().isEmpty());
        QCOMPARE(w.form(), (QStringList{"edited", "ctrl+t", "Translate this."}));
    }

    void edits_without_save_leave_the_file_alone() {
        write_config(three_modes);
        {
            // Adds one mode, changes one and deletes one, so the document holds 3 + 1 - 1 = 3
            // modes again. The block ends before the file is read, so closing the window with
            // unsaved changes is covered too.
            Window w;
            w.fill("New", "n", "p");
            w.press("add_button");
            w.select({0});
            w.fill("Changed", "c", "c");
            w.press("update_button");
            w.select({1});
            w.dialogs.answers = {true};
            w.press("delete_button");
            QCOMPARE(w.modes().size(), std::size_t(3));
        }
        QCOMPARE(read_file(config_path()), three_modes);
    }

    void failed_save_shows_reason_and_keeps_document() {
        write_config(three_modes);
        Window w;
        w.fill("New", "n", "p");
        w.press("add_button");
        const Json before = test_support::json_of(w.app->document());
        // Something else replaces config.json by a directory while the window is open.
        QVERIFY(QFile::remove(config_path()));
        // The subdirectory makes the obstacle a directory that is not empty, so it can be neither
        // overwritten as a file nor removed as an empty directory.
        QVERIFY(QDir(dir_->path()).mkpath("config.json/inner"));
        w.press("save_button");
        const QStringList shown = w.take_dialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("error: Error: Failed to save config.json:\n"),
                 qPrintable(shown[0]));
        // The reason comes from the system and its wording varies, so the test just asks for some
        // text after the heading.
        QVERIFY2(shown[0].size() > QString("error: Error: Failed to save config.json:\n").size(),
                 "the reason is missing");
        QCOMPARE(test_support::json_of(w.app->document()), before);
        QVERIFY(QFileInfo(config_path()).isDir());

        // Once the obstacle is gone, the same document saves.
        QVERIFY(QDir(config_path()).removeRecursively());
        // The mode added before the failed save is still in the document, so pressing Save again
        // is enough and nothing has to be entered twice.
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"information: Success: Configuration saved to config.json!"});
        QCOMPARE(Json::parse(read_file(config_path()).toStdString()), before);
    }

    void saving_twice_writes_identical_files() {
        write_config(three_modes);
        Window w;
        w.press("save_button");
        // The first save brings the hand-written file into the program's own layout. Reading the
        // result after a second save shows that this layout is stable, byte for byte.
        const QByteArray first = read_file(config_path());
        w.press("save_button");
        QCOMPARE(read_file(config_path()), first);
        QVERIFY(first.startsWith(written_form("{\n  \"api_key\": \"secret\",\n  \"modes\": [\n"
                                              "    {\n      \"name\": \"Translate\",\n")));
        // The text has to end with the closing brace, with no line break after it.
        QVERIFY(first.endsWith(written_form("  \"theme\": {\n    \"dark\": true\n  }\n}")));
    }

    // The real three-choice question: a message box with the three buttons, whose whole text
    // screen readers hear with it; Escape and closing it cancel.
    void message_box_asks_a_choice_data() {
        // The column "way" holds either the text of the button to press or one of the words
        // "escape" and "close", which the test turns into a key press or a call of close().
        QTest::addColumn<QString>("way");
        QTest::addColumn<Choice>("expected");
        QTest::newRow("first button") << "Keep Mine" << Choice::First;
        QTest::newRow("second button") << "Keep Theirs" << Choice::Second;
        QTest::newRow("cancel button") << "Cancel" << Choice::Cancel;
        QTest::newRow("escape") << "escape" << Choice::Cancel;
        QTest::newRow("closed") << "close" << Choice::Cancel;
    }
    void message_box_asks_a_choice() {
        QFETCH(QString, way);
        QFETCH(Choice, expected);
        QWidget parent;
        hotkeys::MessageBoxDialogs dialogs(&parent);
        // The tags check the text format: as plain text they are shown as typed, while automatic
        // detection could take them for markup.
        const QString text = QStringLiteral("The question\\nwith <b>two</b> lines.");
        QString title;
        QString description;
        QStringList buttons;
        Qt::TextFormat format = Qt::AutoText;
        // Answers the box once it is open; the box is modal, so the timer's turn comes inside
        // its own event loop.
        QTimer answer;
        // The lambda copies what it needs out of the box and compares nothing itself, because the
        // box is gone once it is answered. The comparisons follow after ask_choice() has returned.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // The timer repeats until the box is found and is stopped before the answer is given,
            // so that no later tick can collect the buttons or answer a second time.
            answer.stop();
            title = box->windowTitle();
            description = box->accessibleDescription();
            format = box->textFormat();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            if (way == "escape") {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (way == "close") {
                box->close();
            } else {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == way)
                        button->click();
                }
            }
        });
        // The timer must run before the question is asked, since ask_choice() blocks until the box
        // is closed. An interval of 0 fires whenever the event loop has nothing else to do.
        answer.start(0);
        const Choice choice =
            dialogs.ask_choice("Confirm Save", text, "Keep Mine", "Keep Theirs", "Cancel");
        QCOMPARE(choice, expected);
        QCOMPARE(title, QString("Confirm Save"));
        QCOMPARE(description, text);
        QCOMPARE(format, Qt::PlainText);
        // The platform's style decides the order of the buttons in a message box, so they are
        // sorted before the comparison.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Cancel", "Keep Mine", "Keep Theirs"}));
    }
};

// Supplies main() with a QApplication, which the widgets need. As the class with Q_OBJECT is
// defined in a source file and not in a header, the generated meta-object code has to be included
// after it.
QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
