// The open window follows config.json as other programs (a text editor, a script, a second
// window) write it: their changes show in the list at once, merged record by record with the
// window's own unsaved edits, the selection and the form stay as they are, and only a mode both
// changed is marked and asked about when saving.
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QSignalSpy>
#include <QtTest>

#include "test_files.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using hotkeys::Json;
using Choice = hotkeys::Dialogs::Choice;

Q_DECLARE_METATYPE(Choice)

namespace {

// Generous: following takes a few dozen milliseconds, but a loaded machine (the sanitizer build
// beside other tests) may wake the window late. How fast it is, the benchmarks measure.
constexpr int follow_timeout_ms = 10000;

const QByteArray three_modes = R"({
  "api_key": "k",
  "modes": [
    {"name": "A", "hotkey": "a", "prompt": "pa"},
    {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
    {"name": "C", "hotkey": "c", "prompt": "pc"}
  ]
})";

const QString success = QStringLiteral("information: Success: Configuration saved to config.json!");

Json parse(const QByteArray& bytes) {
    return Json::parse(bytes.toStdString());
}

// Saves as editors do that write a new file and rename it over the old one.
void save_by_rename(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.commit());
}

// Selects the row, gives it the hotkey and presses Update, as a user does.
void set_hotkey(Window& w, int row, const QString& hotkey) {
    w.select({row});
    w.hotkey()->setText(hotkey);
    w.press("update_button");
}

// The tooltip of a row's name cell.
QString name_note(Window& w, int row) {
    return w.model()->index(row, 0).data(Qt::ToolTipRole).toString();
}

} // namespace

class TestFollowing : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;

    QString config_path() const { return dir_->file("config.json"); }

private slots:
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
        write_file(config_path(), three_modes);
    }
    void cleanup() { dir_.reset(); }

    // Another program adds, changes, removes and moves modes while the user has a mode selected
    // and is typing in the form: the list shows each change, the same mode stays selected, the
    // form keeps what was typed, and a file caught half written changes nothing.
    void the_list_follows_the_file() {
        Window w;
        QVERIFY(w.take_dialogs().isEmpty());
        w.select({1});
        QCOMPARE(w.form(), (QStringList{"B", "b", "pb"}));
        w.prompt()->setPlainText("typed, not stored");

        // Written in place: A removed, C changed, D added.
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "x", "prompt": "pc"},
            {"name": "D", "hotkey": "d", "prompt": "pd"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"B|b", "C|x", "D|d"}), follow_timeout_ms);
        QCOMPARE(w.selected(), QStringList{"B"});
        QCOMPARE(w.form(), (QStringList{"B", "b", "typed, not stored"}));

        // Half written: nothing changes, nothing is said. The wait covers several settlings of
        // the watch, so a reading would have been taken by now.
        write_file(config_path(), R"({"api_key": "k", "modes": [{"name": "B")");
        QTest::qWait(500);
        QCOMPARE(w.rows(), (QStringList{"B|b", "C|x", "D|d"}));
        QVERIFY(w.take_dialogs().isEmpty());

        // A new file renamed into place: E added at the top, B moved to the end.
        save_by_rename(config_path(), R"({"api_key": "k", "modes": [
            {"name": "E", "hotkey": "e", "prompt": "pe"},
            {"name": "C", "hotkey": "x", "prompt": "pc"},
            {"name": "D", "hotkey": "d", "prompt": "pd"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"E|e", "C|x", "D|d", "B|b"}),
                                  follow_timeout_ms);
        QCOMPARE(w.selected(), QStringList{"B"});
        QCOMPARE(w.form(), (QStringList{"B", "b", "typed, not stored"}));
        QVERIFY(w.take_dialogs().isEmpty());

        // And again in place after the rename: the new file is watched too.
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "C", "hotkey": "x", "prompt": "pc"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"C|x", "B|b"}), follow_timeout_ms);
        QCOMPARE(w.selected(), QStringList{"B"});

        // The form's text goes into the mode it shows, wherever that now stands.
        w.press("update_button");
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(R"({"api_key": "k", "modes": [
            {"name": "C", "hotkey": "x", "prompt": "pc"},
            {"name": "B", "hotkey": "b", "prompt": "typed, not stored", "model": "m"}]})"));
    }

    // Unsaved edits of the window and the file's changes of other modes combine in the list, and
    // the save writes both without a question.
    void unsaved_edits_and_the_files_changes_combine() {
        Window w;
        set_hotkey(w, 0, "wa");
        w.fill("W", "w", "pw");
        w.press("add_button");

        write_file(config_path(), R"({"api_key": "new", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "fc", "prompt": "pc"},
            {"name": "F", "hotkey": "f", "prompt": "pf"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|wa", "B|b", "C|fc", "F|f", "W|w"}),
                                  follow_timeout_ms);
        QVERIFY(name_note(w, 0).isEmpty());
        QVERIFY(w.take_dialogs().isEmpty());

        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(R"({"api_key": "new", "modes": [
            {"name": "A", "hotkey": "wa", "prompt": "pa"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "fc", "prompt": "pc"},
            {"name": "F", "hotkey": "f", "prompt": "pf"},
            {"name": "W", "hotkey": "w", "prompt": "pw"}]})"));
    }

    // A mode both changed keeps the window's version in the list, marked with what the other
    // program made of it; the save asks once, naming it and showing the other program's version:
    // Cancel writes nothing and keeps the mark, Keep Mine writes the window's version with every
    // other change.
    void a_mode_both_changed_is_marked_and_asked_about() {
        Window w;
        set_hotkey(w, 0, "wa");
        set_hotkey(w, 1, "wb");

        const QByteArray outside = R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "fa", "prompt": "pa"},
            {"name": "C", "hotkey": "c", "prompt": "pc"},
            {"name": "F", "hotkey": "f", "prompt": "pf"}]})";
        write_file(config_path(), outside);
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|wa", "B|wb", "C|c", "F|f"}),
                                  follow_timeout_ms);
        QCOMPARE(name_note(w, 0), QString("Another program changed this mode too. There it is "
                                          "named 'A' with the hotkey 'fa'. Saving asks which to "
                                          "keep."));
        QCOMPARE(w.model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
                 name_note(w, 0));
        QCOMPARE(name_note(w, 1), QString("Another program removed this mode, which the window "
                                          "changed. Saving asks which to keep."));
        QVERIFY(name_note(w, 2).isEmpty());
        QVERIFY(name_note(w, 3).isEmpty());
        QVERIFY(w.take_dialogs().isEmpty());

        const QString question = QStringLiteral(
            "choice: Confirm Save: config.json was changed by another program since it was "
            "opened, and both it and this window changed the modes 'A' and 'B'.\nThe other "
            "program's versions:\n'A': named 'A', with the hotkey 'fa' and the prompt 'pa'.\n"
            "'B': removed there; Keep Theirs removes it.\nKeep Mine saves this window's versions "
            "of them, Keep Theirs the other program's, each with every other change of both. "
            "Cancel saves nothing.");
        w.dialogs.choices = {hotkeys::Dialogs::Choice::Cancel};
        w.press("save_button");
        QCOMPARE(w.dialogs.shown.value(0).buttons,
                 (QStringList{"Keep Mine", "Keep Theirs", "Cancel"}));
        QCOMPARE(w.take_dialogs(), QStringList{question});
        QCOMPARE(read_file(config_path()), outside);
        QVERIFY(!name_note(w, 0).isEmpty());

        w.dialogs.choices = {hotkeys::Dialogs::Choice::First};
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), (QStringList{question, success}));
        QCOMPARE(parse(read_file(config_path())), parse(R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "wa", "prompt": "pa"},
            {"name": "B", "hotkey": "wb", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "c", "prompt": "pc"},
            {"name": "F", "hotkey": "f", "prompt": "pf"}]})"));
        QVERIFY(name_note(w, 0).isEmpty());
        QVERIFY(name_note(w, 1).isEmpty());
    }

    // Keep Theirs at the save: the window changed A and B and deleted C, and added W; the other
    // program changed A and C and removed B. The question shows each of its versions; the list,
    // the form (showing A) and the file then hold them, with W, and no mark is left.
    void keep_theirs_takes_the_other_programs_versions() {
        Window w;
        set_hotkey(w, 0, "wa");
        set_hotkey(w, 1, "wb");
        w.select({2});
        w.dialogs.answers = {true};
        w.press("delete_button");
        w.fill("W", "w", "pw");
        w.press("add_button");
        w.take_dialogs();
        write_file(config_path(), R"({"api_key": "k2", "modes": [
            {"name": "A", "hotkey": "fa", "prompt": "pa"},
            {"name": "C", "hotkey": "fc", "prompt": "Check it.\nTwice."}]})");
        QTRY_COMPARE_WITH_TIMEOUT(test_support::json_of(w.app->document())["api_key"], Json("k2"),
                                  follow_timeout_ms);
        QCOMPARE(w.rows(), (QStringList{"A|wa", "B|wb", "W|w"}));
        w.select({0});
        QCOMPARE(w.form(), (QStringList{"A", "wa", "pa"}));

        w.dialogs.choices = {Choice::Second};
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 (QStringList{
                     "choice: Confirm Save: config.json was changed by another program since it "
                     "was opened, and both it and this window changed the modes 'A', 'B' and "
                     "'C'.\nThe other program's versions:\n'A': named 'A', with the hotkey 'fa' "
                     "and the prompt 'pa'.\n'B': removed there; Keep Theirs removes it.\n'C': "
                     "named 'C', with the hotkey 'fc' and the prompt 'Check it.\u2026'; removed in "
                     "this window, so Keep Mine removes it.\nKeep Mine saves this window's "
                     "versions of them, Keep Theirs the other program's, each with every other "
                     "change of both. Cancel saves nothing.",
                     success}));
        const Json expected = parse(R"({"api_key": "k2", "modes": [
            {"name": "A", "hotkey": "fa", "prompt": "pa"},
            {"name": "C", "hotkey": "fc", "prompt": "Check it.\nTwice."},
            {"name": "W", "hotkey": "w", "prompt": "pw"}]})");
        QCOMPARE(parse(read_file(config_path())), expected);
        QCOMPARE(w.rows(), (QStringList{"A|fa", "C|fc", "W|w"}));
        QCOMPARE(w.form(), (QStringList{"A", "fa", "pa"}));
        for (int row = 0; row < w.row_count(); ++row)
            QVERIFY2(name_note(w, row).isEmpty(), qPrintable(name_note(w, row)));
        // The form counts what it shows as no edit: Update changes nothing.
        w.select({0});
        w.press("update_button");
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), expected);
    }

    // The window's own saves are no other program's changes: the list is left alone after them.
    // A second window on the same file is another program: each follows the other's saves.
    void own_saves_stay_own_and_two_windows_follow_each_other() {
        Window first;
        Window second;
        QSignalSpy relaid(first.model(), &QAbstractItemModel::layoutChanged);
        first.fill("W", "w", "pw");
        first.press("add_button");
        first.press("save_button");
        QCOMPARE(first.take_dialogs(), QStringList{success});
        QTRY_COMPARE_WITH_TIMEOUT(second.rows(), (QStringList{"A|a", "B|b", "C|c", "W|w"}),
                                  follow_timeout_ms);
        QCOMPARE(relaid.count(), 0);

        second.select({1});
        second.press("delete_button"); // unscripted: dismissed, nothing deleted
        second.dialogs.answers = {true};
        second.press("delete_button");
        second.press("save_button");
        QTRY_COMPARE_WITH_TIMEOUT(first.rows(), (QStringList{"A|a", "C|c", "W|w"}),
                                  follow_timeout_ms);
        QCOMPARE(relaid.count(), 1);
        first.press("save_button");
        QCOMPARE(first.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path()))["modes"].size(), std::size_t(3));
    }

    // While a question is open, the window holds the rows and plans it asked about: another
    // program's change that arrives meanwhile is followed once the question is answered, so that
    // Delete removes the mode it named, not the one that came to stand at its row.
    void a_change_during_a_question_waits_for_the_answer() {
        Window w;
        w.select({1});
        w.dialogs.answers = {true};
        w.dialogs.while_open = [&](const ScriptedDialogs::Shown&) {
            write_file(config_path(), R"({"api_key": "k", "modes": [
                {"name": "X", "hotkey": "x", "prompt": "px"},
                {"name": "A", "hotkey": "a", "prompt": "pa"},
                {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
                {"name": "C", "hotkey": "c", "prompt": "pc"}]})");
            // Long enough for the change to be read and merged, were it not held.
            QTest::qWait(500);
            QCOMPARE(w.rows(), (QStringList{"A|a", "B|b", "C|c"}));
        };
        w.press("delete_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"question: Confirm Delete: Are you sure you want to delete the 'B' "
                             "mode?"});
        w.dialogs.while_open = nullptr;
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"X|x", "A|a", "C|c"}), follow_timeout_ms);
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(R"({"api_key": "k", "modes": [
            {"name": "X", "hotkey": "x", "prompt": "px"},
            {"name": "A", "hotkey": "a", "prompt": "pa"},
            {"name": "C", "hotkey": "c", "prompt": "pc"}]})"));
    }

    // While a mode both changed waits for the save, the other program goes on: its additions,
    // edits and removals of other modes show as ever, a mode it edits twice is no conflict, and
    // once it puts its version of the mode back as it was, the mark goes and the save asks
    // nothing.
    void a_pending_conflict_leaves_other_changes_as_they_come() {
        Window w;
        set_hotkey(w, 0, "wa");
        const auto outside = [&](const QByteArray& b, const QByteArray& more) {
            QByteArray text = R"({"api_key": "k", "modes": [
                {"name": "A", "hotkey": "fa", "prompt": "pa"},
                {"name": "B", "hotkey": "HOTKEY_B", "prompt": "pb", "model": "m"},
                {"name": "C", "hotkey": "c", "prompt": "pc"}MORE]})";
            write_file(config_path(), text.replace("HOTKEY_B", b).replace("MORE", more));
        };
        const auto marked = [&] {
            QStringList names;
            for (int row = 0; row < w.row_count(); ++row) {
                if (!name_note(w, row).isEmpty())
                    names << w.text(row, 0);
            }
            return names;
        };

        outside("b", R"(, {"name": "D", "hotkey": "d", "prompt": "pd"})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|wa", "B|b", "C|c", "D|d"}),
                                  follow_timeout_ms);
        QCOMPARE(marked(), QStringList{"A"});

        outside("xb", R"(, {"name": "D", "hotkey": "xd", "prompt": "pd"})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|wa", "B|xb", "C|c", "D|xd"}),
                                  follow_timeout_ms);
        QCOMPARE(marked(), QStringList{"A"});

        outside("yb", "");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|wa", "B|yb", "C|c"}),
                                  follow_timeout_ms);
        QCOMPARE(marked(), QStringList{"A"});

        write_file(config_path(), three_modes);
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|wa", "B|b", "C|c"}), follow_timeout_ms);
        QCOMPARE(marked(), QStringList{});
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "wa", "prompt": "pa"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "c", "prompt": "pc"}]})"));
    }

    // Each side's order stands: the other program's swap of two modes it edited, and the
    // window's own swap, which no outside write undoes.
    void the_order_each_side_gave_stands() {
        Window w;
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "B", "hotkey": "xb", "prompt": "pb", "model": "m"},
            {"name": "A", "hotkey": "xa", "prompt": "pa"},
            {"name": "C", "hotkey": "c", "prompt": "pc"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"B|xb", "A|xa", "C|c"}),
                                  follow_timeout_ms);

        set_hotkey(w, 0, "wb");
        set_hotkey(w, 1, "wa");
        w.app->move_row(1, 0);
        QCOMPARE(w.rows(), (QStringList{"A|wa", "B|wb", "C|c"}));
        write_file(config_path(), R"({"api_key": "new", "modes": [
            {"name": "B", "hotkey": "xb", "prompt": "pb", "model": "m"},
            {"name": "A", "hotkey": "xa", "prompt": "pa"},
            {"name": "C", "hotkey": "c", "prompt": "pc"}]})");
        const auto key_followed = [&] {
            return test_support::json_of(w.app->document())["api_key"] == Json("new");
        };
        QTRY_VERIFY_WITH_TIMEOUT(key_followed(), follow_timeout_ms);
        QCOMPARE(w.rows(), (QStringList{"A|wa", "B|wb", "C|c"}));
    }

    // A mode both moved stands where both put it, and the mode the other program added after
    // it follows it there, in the list and in the save.
    void a_mode_both_moved_keeps_what_follows_it() {
        Window w;
        w.app->move_row(2, 0);
        QCOMPARE(w.rows(), (QStringList{"C|c", "A|a", "B|b"}));
        const QByteArray written = R"({"api_key": "k", "modes": [
            {"name": "C", "hotkey": "c", "prompt": "pc"},
            {"name": "N", "hotkey": "n", "prompt": "pn"},
            {"name": "A", "hotkey": "a", "prompt": "pa"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"}]})";
        write_file(config_path(), written);
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"C|c", "N|n", "A|a", "B|b"}),
                                  follow_timeout_ms);
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(written));
    }

    // A mode the other program put where the user deleted one is a new mode, not the deleted
    // one changed: the list shows it and the save keeps it, asking nothing.
    void a_new_mode_in_the_place_of_a_deleted_one_is_new() {
        Window w;
        w.select({2});
        w.dialogs.answers = {true};
        w.press("delete_button");
        w.take_dialogs();
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa"},
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
            {"name": "G", "hotkey": "g", "prompt": "pg"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|a", "B|b", "G|g"}), follow_timeout_ms);
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path()))["modes"].size(), std::size_t(3));
    }

    // The form shows B when the other program changes B's hotkey; the user edits the prompt
    // alone: Update stores the prompt and keeps the other program's hotkey.
    void update_keeps_another_programs_values_in_fields_not_edited() {
        Window w;
        w.select({1});
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa"},
            {"name": "B", "hotkey": "xb", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "c", "prompt": "pc"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"A|a", "B|xb", "C|c"}), follow_timeout_ms);
        QCOMPARE(w.form(), (QStringList{"B", "b", "pb"}));
        w.prompt()->setPlainText("new prompt");
        w.press("update_button");
        QCOMPARE(w.rows(), (QStringList{"A|a", "B|xb", "C|c"}));
        QCOMPARE(w.modes()[1]["prompt"], Json("new prompt"));
    }

    // The form shows B; the user edits some fields (a field given the text it showed was typed
    // into and put back), another program changes B meanwhile, and the user presses Update. An
    // edited field the other program changed too is asked about, naming the mode and the field;
    // the answer decides whose value it stores, and the form shows what was stored.
    void update_asks_about_fields_both_changed_data() {
        QTest::addColumn<QStringList>("edits");  // name, hotkey, prompt; null: not touched
        QTest::addColumn<QByteArray>("outside"); // B as the other program writes it
        QTest::addColumn<Choice>("answer");
        QTest::addColumn<QString>("question");   // empty: none asked
        QTest::addColumn<QStringList>("stored"); // B's name, hotkey and prompt after Update
        QTest::addColumn<QStringList>("form");   // after Update

        const QString prompt_question = QStringLiteral(
            "choice: Confirm Update: Another program changed the prompt of the mode 'B' in "
            "config.json after the form showed it, and you edited it in the form too.\n"
            "The other program's version: named 'B', with the hotkey 'b' and the prompt "
            "'theirs'.\nKeep Mine stores the form's prompt, this window's; Keep Theirs keeps the "
            "other program's, with the form's other edits. Cancel changes nothing.");
        const QByteArray prompt_changed = R"({"name": "B", "hotkey": "b", "prompt": "theirs"})";
        QTest::newRow("prompt of both, mine")
            << QStringList{QString(), QString(), "mine"} << prompt_changed << Choice::First
            << prompt_question << QStringList{"B", "b", "mine"} << QStringList{"B", "b", "mine"};
        QTest::newRow("prompt of both, theirs: the form shows it")
            << QStringList{QString(), QString(), "mine"} << prompt_changed << Choice::Second
            << prompt_question << QStringList{"B", "b", "theirs"}
            << QStringList{"B", "b", "theirs"};
        QTest::newRow("prompt of both, cancel: nothing stored")
            << QStringList{QString(), QString(), "mine"} << prompt_changed << Choice::Cancel
            << prompt_question << QStringList{"B", "b", "theirs"} << QStringList{"B", "b", "mine"};
        QTest::newRow("hotkey and prompt of both, theirs: the name edit stays")
            << QStringList{"B2", "wb", "mine"}
            << QByteArray(R"({"name": "B", "hotkey": "xb", "prompt": "theirs\nmore"})")
            << Choice::Second
            << QStringLiteral(
                   "choice: Confirm Update: Another program changed the hotkey and the prompt of "
                   "the mode 'B' in config.json after the form showed it, and you edited them in "
                   "the form too.\nThe other program's version: named 'B', with the hotkey 'xb' "
                   "and the prompt 'theirs\u2026'.\nKeep Mine stores the form's fields, this "
                   "window's; Keep Theirs keeps the other program's, with the form's other "
                   "edits. Cancel changes nothing.")
            << QStringList{"B2", "xb", "theirs\nmore"} << QStringList{"B2", "xb", "theirs\nmore"};
        QTest::newRow("prompt edited, hotkey changed there: both, no question")
            << QStringList{QString(), QString(), "mine"}
            << QByteArray(R"({"name": "B", "hotkey": "xb", "prompt": "pb"})") << Choice::Cancel
            << QString() << QStringList{"B", "xb", "mine"} << QStringList{"B", "b", "mine"};
        QTest::newRow("prompt put back as it was: no edit, the other program's stays")
            << QStringList{QString(), QString(), "pb"} << prompt_changed << Choice::Cancel
            << QString() << QStringList{"B", "b", "theirs"} << QStringList{"B", "b", "pb"};
        QTest::newRow("the same prompt on both sides: no question")
            << QStringList{QString(), QString(), "theirs"} << prompt_changed << Choice::Cancel
            << QString() << QStringList{"B", "b", "theirs"} << QStringList{"B", "b", "theirs"};
    }
    void update_asks_about_fields_both_changed() {
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, outside);
        QFETCH(Choice, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, form);

        Window w;
        w.select({1});
        QCOMPARE(w.form(), (QStringList{"B", "b", "pb"}));
        // Typed as a user types: the box changes before it holds the text given.
        if (!edits[0].isNull()) {
            w.name()->setText("typing");
            w.name()->setText(edits[0]);
        }
        if (!edits[1].isNull()) {
            w.hotkey()->setText("typing");
            w.hotkey()->setText(edits[1]);
        }
        if (!edits[2].isNull()) {
            w.prompt()->setPlainText("typing");
            w.prompt()->setPlainText(edits[2]);
        }
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa"}, )" +
                                      outside + R"(,
            {"name": "C", "hotkey": "c", "prompt": "pc"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(test_support::json_of(w.app->document())["modes"][1],
                                  Json::parse(outside.toStdString()), follow_timeout_ms);
        w.dialogs.choices = {answer};
        w.press("update_button");

        QCOMPARE(w.take_dialogs(), question.isEmpty() ? QStringList() : QStringList{question});
        const Json b = w.modes()[1];
        QCOMPARE((QStringList{QString::fromStdString(b["name"].get<std::string>()),
                              QString::fromStdString(b["hotkey"].get<std::string>()),
                              QString::fromStdString(b["prompt"].get<std::string>())}),
                 stored);
        QCOMPARE(w.form(), form);
    }

    // Started without config.json, the window follows the file another program then creates:
    // its modes join the window's, and the first save writes both without a question.
    void a_file_made_while_the_window_had_none_is_followed() {
        QVERIFY(QFile::remove(config_path()));
        Window w;
        QCOMPARE(w.take_dialogs().size(), 1); // config.json not found
        w.fill("W", "w", "pw");
        w.press("add_button");
        save_by_rename(config_path(), R"({"api_key": "made", "modes": [
            {"name": "F", "hotkey": "f", "prompt": "pf"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"F|f", "W|w"}), follow_timeout_ms);
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(R"({"api_key": "made", "modes": [
            {"name": "F", "hotkey": "f", "prompt": "pf"},
            {"name": "W", "hotkey": "w", "prompt": "pw"}]})"));
    }

    // config.json's folder is moved away, or deleted, and made again with a config.json in it:
    // the window follows the new folder's file, as it followed the old one.
    void a_folder_made_again_is_followed_data() {
        QTest::addColumn<bool>("moved"); // moved away, or deleted
        QTest::newRow("moved away") << true;
        QTest::newRow("deleted") << false;
    }
    void a_folder_made_again_is_followed() {
#ifdef Q_OS_WIN
        QSKIP("Windows refuses to move or delete a folder that is watched");
#else
        QFETCH(bool, moved);
        Window w;
        QVERIFY(w.take_dialogs().isEmpty());
        const QString folder = dir_->path();
        const QString away = folder + "-moved";
        if (moved)
            QVERIFY(QDir().rename(folder, away));
        else
            QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkdir(folder));
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "N", "hotkey": "n", "prompt": "pn"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), QStringList{"N|n"}, follow_timeout_ms);
        // And the new file itself, written in place.
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "N", "hotkey": "n2", "prompt": "pn"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), QStringList{"N|n2"}, follow_timeout_ms);
        QVERIFY(w.take_dialogs().isEmpty());
        if (moved)
            QVERIFY(QDir(away).removeRecursively());
#endif
    }

    // Another program writes the file again and again, less than the settling time apart: the
    // list follows while the writes go on, not only once they stop.
    void writes_without_pause_are_followed_while_they_go_on() {
        Window w;
        std::atomic<bool> stop{false};
        std::atomic<bool> writing{true};
        const QString path = config_path();
        std::thread writer([&] {
            QElapsedTimer running;
            running.start();
            // Bounded, so that a window that never follows fails rather than waits for ever.
            for (int i = 0; !stop && running.elapsed() < 5000; ++i) {
                QSaveFile file(path);
                const QByteArray bytes = R"({"api_key": "k", "modes": [{"name": "W)" +
                                         QByteArray::number(i) +
                                         R"(", "hotkey": "w", "prompt": "pw"}]})";
                // Windows refuses, now and then, to replace a file the window is reading: the
                // next write tries again.
                if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                    file.commit();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            writing = false;
        });
        const bool followed = QTest::qWaitFor(
            [&] { return w.rows().value(0).startsWith("W") || !writing; }, follow_timeout_ms);
        const bool during = writing && w.rows().value(0).startsWith("W");
        stop = true;
        writer.join();
        QVERIFY(followed);
        QVERIFY2(during, "the list followed the file only once the writes stopped");
    }

    // Two modes selected, the form shows the topmost; another program moves it below the other,
    // or removes it. Update stores the form into the mode it shows, wherever that stands now, and
    // into no other: with that mode gone, it says so and changes nothing.
    void update_goes_into_the_mode_the_form_shows() {
        Window w;
        w.select({0, 2});
        QCOMPARE(w.form(), (QStringList{"A", "a", "pa"}));
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "B", "hotkey": "b", "prompt": "pb", "model": "m"},
            {"name": "C", "hotkey": "c", "prompt": "pc"},
            {"name": "A", "hotkey": "a", "prompt": "pa"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"B|b", "C|c", "A|a"}), follow_timeout_ms);
        w.prompt()->setPlainText("new prompt");
        w.press("update_button");
        QCOMPARE(w.rows(), (QStringList{"B|b", "C|c", "A|a"}));
        QCOMPARE(w.modes()[1]["prompt"], Json("pc"));
        QCOMPARE(w.modes()[2]["prompt"], Json("new prompt"));

        w.select({0, 1});
        QCOMPARE(w.form(), (QStringList{"B", "b", "pb"}));
        write_file(config_path(), R"({"api_key": "k", "modes": [
            {"name": "C", "hotkey": "c", "prompt": "pc"},
            {"name": "A", "hotkey": "a", "prompt": "pa"}]})");
        QTRY_COMPARE_WITH_TIMEOUT(w.rows(), (QStringList{"C|c", "A|a"}), follow_timeout_ms);
        w.prompt()->setPlainText("for B");
        w.press("update_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"warning: Warning: Another program removed the mode the form shows "
                             "from config.json. Select a mode to update."});
        QCOMPARE(w.rows(), (QStringList{"C|c", "A|a"}));
        QCOMPARE(w.modes()[0]["prompt"], Json("pc"));
    }
};

QTEST_MAIN(TestFollowing)
#include "test_following.moc"
