// Saving after another program (a text editor, a second window) changed config.json: its changes
// are kept, and where they meet the window's, the user decides.
#include "settings/config_document.h"
#include "window_fixture.h"

#include <QtTest>

#include "test_files.h"

#include <memory>

using hotkeys::Json;
using Choice = hotkeys::Dialogs::Choice;

namespace {

// The starting file of the tests: init() writes it before a Window is made, so it is the common
// base that the window's edits and the other program's are measured against. Only A has a "model",
// a member the question's text never names, so the expected files also show whether it survives a
// change of A's hotkey.
const QByteArray two_modes = R"({
  "api_key": "old",
  "modes": [
    {"name": "A", "hotkey": "a", "prompt": "pa", "model": "m1"},
    {"name": "B", "hotkey": "b", "prompt": "pb"}
  ]
})";

// Dialogs are recorded as one string, with kind, title and text joined by ": ", so a test can
// compare which dialog came and what it said in one step.
const QString success = QStringLiteral("information: Success: Configuration saved to config.json!");
// The exact text holds only when A is the one mode both sides changed and the file's A has the
// hotkey 'fa' and the prompt 'pa'. Test data that uses other values has to adapt the string, as
// later_saves_compare_with_what_was_written() does.
const QString modes_question = QStringLiteral(
    "choice: Confirm Save: config.json was changed by another program since it was opened, and "
    "both it and this window changed the mode 'A'.\nThe other program's version:\n'A': named "
    "'A', with the hotkey 'fa' and the prompt 'pa'.\nKeep Mine saves this window's version of "
    "it, Keep Theirs the other program's, each with every other change of both. Cancel saves "
    "nothing.");
// Only the fixed beginning: the reason that follows depends on what is wrong with the file, so
// this string is matched with startsWith and never as a whole.
const QString invalid_question_start = QStringLiteral(
    "question: Confirm Save: config.json was changed by another program since it was opened, and "
    "it no longer holds settings:\n");

// Files are compared as parsed documents, so whitespace and indentation chosen by the writer don't
// count. Both sides of such a comparison must be JSON; contents that are not are compared as raw
// bytes instead.
Json parse(const QByteArray& bytes) {
    return Json::parse(bytes.toStdString());
}

// What the window does before the other program writes.
enum class Edit { None, AddW, ChangeA, ChangeAAddW };

// Makes the edits through the window's own fields and buttons, so nothing reaches the file until a
// save button is pressed. ChangeA relies on A being in row 0 and touches the hotkey alone: A goes
// from "a" to "wa" and keeps its prompt and model.
void edit(Window& w, Edit what) {
    switch (what) {
    case Edit::None:
        break;
    case Edit::AddW:
        w.fill("W", "w", "pw");
        w.press("add_button");
        break;
    case Edit::ChangeA:
        w.select({0});
        w.hotkey()->setText("wa");
        w.press("update_button");
        break;
    // A conflict and an independent change in one window, which shows that an answer about A
    // leaves W alone. A new mode is listed after the existing ones, so A stays in row 0.
    case Edit::ChangeAAddW:
        edit(w, Edit::ChangeA);
        edit(w, Edit::AddW);
        break;
    }
}

} // namespace

// Lets the enum travel through a QVariant, which the columns of Qt Test's data tables need. It
// must stand at global scope and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Choice)

class TestOutsideChanges : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;

    // As the program names it in its messages: with the platform's separators.
    QString config_path() const { return QDir::toNativeSeparators(dir_->file("config.json")); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a file left by another. dir_ has to be set first, because config_path() reads through it.
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        // A failed check returns from init() before anything is written, and Qt Test then skips
        // the test function.
        QVERIFY(dir_->is_current());
        write_file(config_path(), two_modes);
    }
    // Runs after the test function has returned, also after a failed one, so the function's local
    // Window is already destroyed when the directory goes.
    void cleanup() { dir_.reset(); }

    // Each row: what the window does, what the other program writes meanwhile, the answer to a
    // question if one comes (First for yes), and then the dialogs, the file and the list.
    void save_after_another_program_wrote_data() {
        // The rows below stream their values in the order of these columns, and QFETCH finds them
        // by name and type, so a change here has to be repeated in the rows and in the test
        // function.
        QTest::addColumn<Edit>("window_edits");
        QTest::addColumn<QByteArray>("outside");       // what the other program writes
        QTest::addColumn<Choice>("answer");            // to the question, if asked
        QTest::addColumn<QStringList>("dialogs");      // shown by the save
        QTest::addColumn<QByteArray>("expected_file"); // parsed and compared as documents
        QTest::addColumn<QStringList>("rows");         // the list after the save

        // The modes are those of the starting file; only the key differs and "extra" is new. A
        // save that wrote the window's whole document would lose both.
        const QByteArray key_changed = R"({"api_key": "new", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"}], "extra": 1})";
        const QByteArray mode_added = R"({"api_key": "old", "modes": [
            {"name": "A", "hotkey": "a", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"},
            {"name": "F", "hotkey": "f", "prompt": "pf"}]})";
        // Removes A and B, adds F and changes the key. The window has not touched A or B in the
        // row that uses this, so their removal is no conflict.
        const QByteArray mode_added_key_changed = R"({"modes": [
            {"name": "F", "hotkey": "f", "prompt": "pf"}], "api_key": "new"})";
        // Just the array, spliced into a whole document by the rows, so that one set of modes can
        // be paired with different keys.
        const QByteArray window_modes = R"([
            {"name": "A", "hotkey": "a", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"},
            {"name": "W", "hotkey": "w", "prompt": "pw"}])";
        // The list's rows as "name|hotkey". Prompt and model don't show here, so only the file
        // comparison covers them.
        const QStringList ab = {"A|a", "B|b"};
        const QStringList abw = {"A|a", "B|b", "W|w"};
        // Changes the key as well as A. The key is not in dispute, so "new" has to arrive in the
        // file whether the user keeps their own A or the other program's.
        const QByteArray a_changed = R"({"api_key": "new", "modes": [
            {"name": "A", "hotkey": "fa", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"}]})";
        const QByteArray window_a = R"([
            {"name": "A", "hotkey": "wa", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"}])";

        // No question is expected here, and the answer is Cancel on purpose: if one came after
        // all, the save would be declined and the row would fail on its dialogs and on the file.
        QTest::newRow("other members changed, window added a mode")
            << Edit::AddW << key_changed << Choice::Cancel << QStringList{success}
            << QByteArray(R"({"api_key": "new", "modes": )" + window_modes + R"(, "extra": 1})")
            << abw;
        // The window has nothing of its own to save, yet its list grows from two rows to three,
        // because a save also takes over what the file gained.
        QTest::newRow("file added a mode, window changed none: the list shows it")
            << Edit::None << mode_added << Choice::Cancel << QStringList{success} << mode_added
            << QStringList{"A|a", "B|b", "F|f"};
        // Parsing and dumping gives the same document in different bytes, so a comparison of raw
        // bytes would see a change where the members have none.
        QTest::newRow("only reformatted: no member changed")
            << Edit::AddW << QByteArray::fromStdString(parse(two_modes).dump()) << Choice::Cancel
            << QStringList{success}
            << QByteArray(R"({"api_key": "old", "modes": )" + window_modes + "}") << abw;
        // Record by record: the window's new mode and the file's, and the file's removals.
        QTest::newRow("the window added a mode, the file replaced the others: both kept")
            << Edit::AddW << mode_added_key_changed << Choice::Cancel << QStringList{success}
            << QByteArray(R"({"modes": [{"name": "F", "hotkey": "f", "prompt": "pf"},
                {"name": "W", "hotkey": "w", "prompt": "pw"}], "api_key": "new"})")
            << QStringList{"F|f", "W|w"};
        // A was "a" when read, is "wa" in the window and still "a" in the file, so only the window
        // changed it. F is in the file alone. Neither meets the other, so no question comes.
        QTest::newRow("the window changed a mode, the file added one: both kept")
            << Edit::ChangeA << mode_added << Choice::Cancel << QStringList{success}
            << QByteArray(R"({"api_key": "old", "modes": [
                {"name": "A", "hotkey": "wa", "prompt": "pa", "model": "m1"},
                {"name": "B", "hotkey": "b", "prompt": "pb"},
                {"name": "F", "hotkey": "f", "prompt": "pf"}]})")
            << QStringList{"A|wa", "B|b", "F|f"};
        // A was "a", is "wa" here and "fa" in the file: a true conflict. After Cancel both sides
        // stay as they were, the list with "wa" and the file with "fa".
        QTest::newRow("both changed one mode, cancel: nothing written")
            << Edit::ChangeA << a_changed << Choice::Cancel << QStringList{modes_question}
            << a_changed << QStringList{"A|wa", "B|b"};
        QTest::newRow("both changed one mode, mine: the file's members, the window's mode")
            << Edit::ChangeA << a_changed << Choice::First << QStringList{modes_question, success}
            << QByteArray(R"({"api_key": "new", "modes": )" + window_a + "}")
            << QStringList{"A|wa", "B|b"};
        // The window's only change is given up, so the result equals the other program's file. It
        // still counts as a save: success is shown and the list moves from "wa" to "fa".
        QTest::newRow("both changed one mode, theirs: the file's members, the file's mode")
            << Edit::ChangeA << a_changed << Choice::Second << QStringList{modes_question, success}
            << a_changed << QStringList{"A|fa", "B|b"};
        QTest::newRow("theirs keeps the window's other changes")
            << Edit::ChangeAAddW << a_changed << Choice::Second
            << QStringList{modes_question, success} << QByteArray(R"({"api_key": "new", "modes": [
                {"name": "A", "hotkey": "fa", "prompt": "pa", "model": "m1"},
                {"name": "B", "hotkey": "b", "prompt": "pb"},
                {"name": "W", "hotkey": "w", "prompt": "pw"}]})")
            << QStringList{"A|fa", "B|b", "W|w"};
        // This is valid JSON whose "modes" is an object and not an array. It has to be parseable
        // because the declined file is parsed again for the comparison; the next row covers text
        // that breaks off.
        QTest::newRow("file is no settings document, no: nothing written")
            << Edit::None << QByteArray(R"({"modes": {}})") << Choice::Cancel
            << QStringList{invalid_question_start} << QByteArray(R"({"modes": {}})") << ab;
        // Nothing can be merged from a file that can't be read, so the window's document is
        // written whole, with the key "old" it was opened with.
        QTest::newRow("file is no settings document, yes: the window's document")
            << Edit::AddW << QByteArray("{\"modes\": [") << Choice::First
            << QStringList{invalid_question_start, success}
            << QByteArray(R"({"api_key": "old", "modes": )" + window_modes + "}") << abw;
    }
    void save_after_another_program_wrote() {
        QFETCH(Edit, window_edits);
        QFETCH(QByteArray, outside);
        QFETCH(Choice, answer);
        QFETCH(QStringList, dialogs);
        QFETCH(QByteArray, expected_file);
        QFETCH(QStringList, rows);

        // The window must be opened before the outside write, so that it has read the starting
        // file and the later contents count as a change.
        Window w;
        QVERIFY(w.take_dialogs().isEmpty());
        edit(w, window_edits);
        write_file(config_path(), outside);
        // A yes/no question takes its reply from answers, the three-way one from choices. Both are
        // filled, since the row decides which comes; for a yes/no question, Second and Cancel both
        // mean no.
        w.dialogs.answers = {answer == Choice::First};
        w.dialogs.choices = {answer};
        w.press("save_button");

        // Taking the dialogs also empties the record. The sizes are compared before the loop,
        // which keeps dialogs[i] in range.
        const QStringList shown = w.take_dialogs();
        QCOMPARE(shown.size(), dialogs.size());
        for (int i = 0; i < shown.size(); ++i)
            QVERIFY2(shown[i].startsWith(dialogs[i]), qPrintable(shown[i]));
        // The prefix match above would also accept a question that ends right after its fixed
        // beginning, so the presence of a reason is checked separately.
        if (dialogs.first() == invalid_question_start)
            QVERIFY2(shown.first().size() > invalid_question_start.size(), "the reason is missing");
        const QByteArray written = read_file(config_path());
        QCOMPARE(parse(written), parse(expected_file));
        QCOMPARE(w.rows(), rows);
        // After a save, the window holds exactly what was written; a declined save keeps its
        // own document for the next try.
        if (shown.last() == success)
            QCOMPARE(test_support::json_of(w.app->document()), parse(written));
    }

    // The other program writes again while the save's question is open. After a yes the file is
    // read again: what the other program wrote meanwhile is kept, and a question comes again
    // only when the new file conflicts again.
    void writing_while_the_question_is_open_data() {
        QTest::addColumn<QByteArray>("before");     // written before the save, making it ask
        QTest::addColumn<QByteArray>("meanwhile");  // written while the first question is open
        QTest::addColumn<QList<Choice>>("answers"); // First for yes
        QTest::addColumn<int>("questions");
        QTest::addColumn<QByteArray>("expected_file");

        // Three versions of the modes that differ only in A's hotkey: "wa" is the window's, "fa"
        // the file's when the question is asked, and "ga" a further change made while it is open.
        const QByteArray window_modes = R"([
            {"name": "A", "hotkey": "wa", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"}])";
        const QByteArray file_modes = R"([
            {"name": "A", "hotkey": "fa", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"}])";
        const QByteArray other_modes = R"([
            {"name": "A", "hotkey": "ga", "prompt": "pa", "model": "m1"},
            {"name": "B", "hotkey": "b", "prompt": "pb"}])";
        // The question was about "fa", and the file read again still has "fa", so the answer
        // holds. The result joins the window's "wa" with the key "newest", not the "new" that
        // stood there when the question was asked.
        QTest::newRow("a mode both changed, then the key changed: kept, asked once")
            << QByteArray(R"({"api_key": "new", "modes": )" + file_modes + "}")
            << QByteArray(R"({"api_key": "newest", "modes": )" + file_modes + "}")
            << QList<Choice>{Choice::First} << 1
            << QByteArray(R"({"api_key": "newest", "modes": )" + window_modes + "}");
        // The user agreed to replace "fa", but the file now has "ga", a version they were never
        // shown, so the first answer doesn't cover it.
        QTest::newRow("a mode both changed, then changed again: asked again")
            << QByteArray(R"({"api_key": "new", "modes": )" + file_modes + "}")
            << QByteArray(R"({"api_key": "newest", "modes": )" + other_modes + "}")
            << QList<Choice>{Choice::First, Choice::First} << 2
            << QByteArray(R"({"api_key": "newest", "modes": )" + window_modes + "}");
        // The expected file is the one written meanwhile, not the one before: the first yes must
        // not have written anything by the time the second question is declined.
        QTest::newRow("asked again, no: nothing written")
            << QByteArray(R"({"api_key": "new", "modes": )" + file_modes + "}")
            << QByteArray(R"({"api_key": "newest", "modes": )" + other_modes + "}")
            << QList<Choice>{Choice::First, Choice::Cancel} << 2
            << QByteArray(R"({"api_key": "newest", "modes": )" + other_modes + "}");
        // Keeping the other program's version, the file as asked is what the window's changes
        // are told apart by: a later change of the mode there is no conflict.
        QTest::newRow("theirs, then the key changed: the file's mode, the newest key")
            << QByteArray(R"({"api_key": "new", "modes": )" + file_modes + "}")
            << QByteArray(R"({"api_key": "newest", "modes": )" + file_modes + "}")
            << QList<Choice>{Choice::Second} << 1
            << QByteArray(R"({"api_key": "newest", "modes": )" + file_modes + "}");
        // After Keep Theirs the window's A counts as "fa", the same as the file it was asked
        // about. The file then moves to "ga", which only the other side changed, so it is taken
        // without a question.
        QTest::newRow("theirs, then the mode changed again there: taken, not asked again")
            << QByteArray(R"({"api_key": "new", "modes": )" + file_modes + "}")
            << QByteArray(R"({"api_key": "newest", "modes": )" + other_modes + "}")
            << QList<Choice>{Choice::Second} << 1
            << QByteArray(R"({"api_key": "newest", "modes": )" + other_modes + "}");
        // The yes was given for an unreadable file, but the file read afterwards holds settings
        // again. It is merged and not overwritten: A was "a" in both the starting file and this
        // one, so "wa" wins, and the key "mended" is kept.
        QTest::newRow("no settings, then settings again: merged as any save")
            << QByteArray("{\"modes\": [") << QByteArray(R"({"api_key": "mended", "modes": [
                {"name": "A", "hotkey": "a", "prompt": "pa", "model": "m1"},
                {"name": "B", "hotkey": "b", "prompt": "pb"}]})")
            << QList<Choice>{Choice::First} << 1
            << QByteArray(R"({"api_key": "mended", "modes": )" + window_modes + "}");
    }
    void writing_while_the_question_is_open() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, meanwhile);
        QFETCH(QList<Choice>, answers);
        QFETCH(int, questions);
        QFETCH(QByteArray, expected_file);

        Window w;
        edit(w, Edit::ChangeA);
        write_file(config_path(), before);
        int asked = 0;
        // Called while a dialog is open, before its answer is acted on. The kind is tested first,
        // so the closing success message is not counted, and the postfix increment makes only the
        // first question trigger the write; a write at each question would hide whether the second
        // one was justified.
        w.dialogs.while_open = [&](const ScriptedDialogs::Shown& shown) {
            if ((shown.kind == "question" || shown.kind == "choice") && asked++ == 0)
                write_file(config_path(), meanwhile);
        };
        // Each answer goes into both lists, so the nth question finds the nth answer if all
        // questions of a row are of the same kind, as they are here.
        for (const Choice answer : answers) {
            w.dialogs.answers.append(answer == Choice::First);
            w.dialogs.choices.append(answer);
        }
        w.press("save_button");

        QCOMPARE(asked, questions);
        QCOMPARE(parse(read_file(config_path())), parse(expected_file));
        // The last dialog tells the outcome: success after a save, otherwise the question that was
        // declined. Keep Theirs counts as saved too, so only a final Cancel expects no success.
        const bool saved = w.take_dialogs().last() == success;
        QCOMPARE(saved, answers.last() != Choice::Cancel);
        if (saved)
            QCOMPARE(test_support::json_of(w.app->document()), parse(expected_file));
    }

    // The window remembers what it wrote: a second save without outside changes asks nothing,
    // and an outside change after that is measured against the second save, not the first read.
    void later_saves_compare_with_what_was_written() {
        Window w;
        edit(w, Edit::ChangeA);
        // This A has neither prompt nor model. Keep Mine takes the window's A as a whole record,
        // which is why the model "m1" can still be checked at the end.
        write_file(config_path(),
                   R"({"api_key": "new", "modes": [{"name": "A", "hotkey": "fa"}]})");
        w.dialogs.choices = {Choice::First};
        w.press("save_button");
        // The other program's version has no prompt.
        const QString question =
            QString(modes_question).replace("the prompt 'pa'", QStringLiteral("no prompt"));
        // The extra parentheses are needed because the preprocessor would split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(w.take_dialogs(), (QStringList{question, success}));

        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});

        const QByteArray saved = read_file(config_path());
        QByteArray edited = saved;
        // The quotes are part of the search text, so only a complete string value "new" is
        // replaced and the rest of the saved file stays byte for byte the same.
        edited.replace("\"new\"", "\"newer\"");
        write_file(config_path(), edited);
        // This edit tells the two possible bases apart. Against the second save, A is "wa" in the
        // base and in the file, and only the window has "ctrl+a", so no question comes. Against
        // the first read, "a" would have become "wa" in the file and "ctrl+a" here, a conflict.
        w.select({0});
        w.hotkey()->setText("ctrl+a");
        w.press("update_button");
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        const Json written = parse(read_file(config_path()));
        QCOMPARE(written["api_key"], Json("newer"));
        QCOMPARE(written["modes"][0]["hotkey"], Json("ctrl+a"));
        QCOMPARE(written["modes"][0]["model"], Json("m1"));
    }

    // Of many modes both changed, the question names five, each with the other program's
    // version, and counts the rest.
    void many_modes_both_changed_are_named_five_and_counted() {
        // The same document serves as the starting file and, with its hotkeys changed, as the
        // other program's version. It replaces what init() wrote, so it must be in place before
        // the Window is made.
        Json document = {{"modes", Json::array()}};
        for (int i = 1; i <= 7; ++i)
            document["modes"].push_back({{"name", "M" + std::to_string(i)}, {"hotkey", "a"}});
        write_file(config_path(), QByteArray::fromStdString(document.dump()));
        Window w;
        for (int row = 0; row < 7; ++row) {
            w.select({row});
            w.hotkey()->setText("w");
            w.press("update_button");
        }
        // All seven modes now conflict: "a" when read, "w" in the window, "f" in the file.
        for (Json& mode : document["modes"])
            mode["hotkey"] = "f";
        write_file(config_path(), QByteArray::fromStdString(document.dump()));
        // No choice is scripted. The checks below expect that to act as Cancel: one dialog, no
        // success message and an unchanged file.
        w.press("save_button");
        const QStringList shown = w.take_dialogs();
        QCOMPARE(shown.size(), 1);
        const QStringList lines = shown[0].split('\n');
        QCOMPARE(lines.value(0), QString("choice: Confirm Save: config.json was changed by another "
                                         "program since it was opened, and both it and this "
                                         "window changed the modes 'M1', 'M2', 'M3', 'M4', 'M5' "
                                         "and 2 more."));
        QCOMPARE(lines.value(1), QString("The other program's versions:"));
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(lines.value(1 + i),
                     QString("'M%1': named 'M%1', with the hotkey 'f' and no prompt.").arg(i));
        QVERIFY2(lines.value(7).startsWith("Keep Mine saves"), qPrintable(lines.value(7)));
        QCOMPARE(parse(read_file(config_path())), document);
    }

    // A file removed since it was read is simply written again.
    void removed_file_is_written_again() {
        Window w;
        // The window read the file before it went, so the whole document can be restored from
        // memory, including the key and A's model.
        QVERIFY(QFile::remove(config_path()));
        w.press("save_button");
        QCOMPARE(w.take_dialogs(), QStringList{success});
        QCOMPARE(parse(read_file(config_path())), parse(two_modes));
    }

    // Save & Launch after a declined question starts nothing and keeps the window and its edits.
    void declined_save_stops_the_launch() {
        Window w;
        // A widget that was never shown is not visible, so without this the isVisible() checks
        // below would fail whatever the launch did.
        w.root.show();
        w.fill("W", "w", "pw");
        w.press("add_button");
        write_file(config_path(), "not json");
        w.dialogs.answers = {false};
        w.press("launch_button");
        const QStringList shown = w.take_dialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(invalid_question_start), qPrintable(shown[0]));
        QVERIFY(w.root.isVisible());
        QCOMPARE(w.rows(), (QStringList{"A|a", "B|b", "W|w"}));
        // Compared as bytes, because this content can't be parsed.
        QCOMPARE(read_file(config_path()), QByteArray("not json"));

        // So does a cancelled question about a mode both changed.
        edit(w, Edit::ChangeA);
        // Nothing has been saved, so the window still measures against the starting file: A was
        // "a", is "wa" here and "fa" there. The file also lacks B and A's model, but the question
        // speaks only of the mode both changed, by name, hotkey and prompt, so its text is the
        // usual one.
        const QByteArray a_changed =
            R"({"modes": [{"name": "A", "hotkey": "fa", "prompt": "pa"}]})";
        write_file(config_path(), a_changed);
        w.dialogs.choices = {Choice::Cancel};
        w.press("launch_button");
        QCOMPARE(w.take_dialogs(), QStringList{modes_question});
        QVERIFY(w.root.isVisible());
        QCOMPARE(read_file(config_path()), a_changed);
    }
};

// Supplies main(), which runs the private slots as tests. The class is defined in this .cpp with
// Q_OBJECT, so the generated moc code has to be included after it.
QTEST_MAIN(TestOutsideChanges)
#include "test_outside_changes.moc"
