// Keeping another program's changes when the window saves: the merge of the document the window
// last read or wrote (base), the window's document and the file's document, and the plan that
// reading the file again just before a save gives.
#include "documents.h"
#include "storage/config_file.h"
#include "sync/document_merge.h"
#include "sync/save_plan.h"

#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

#include <optional>

namespace ConfigFile = hotkeys::ConfigFile;
using hotkeys::Json;
using test_support::document_of;
namespace DocumentMerge = hotkeys::DocumentMerge;
namespace SavePlan = hotkeys::SavePlan;

namespace {

// The common starting point of most rows of merge(): one mode, with a member before and after it,
// so that a result shows both whose values were kept and in whose order.
const char* const base_doc = R"({"api_key":"old","modes":[{"name":"a"}],"theme":1})";

// Settings whose modes are written in the short form of merge_records() ("-": no modes).
std::string settings_with(const QString& modes) {
    // A document with no `modes` member at all. An empty string gives `"modes": []` instead, and
    // the merge tests tell the two apart.
    if (modes == "-")
        return R"({"api_key": "k"})";
    QStringList elements;
    for (const QString& word : modes.split(' ', Qt::SkipEmptyParts)) {
        // Anything in brackets is put in as JSON without them: `["s"]` becomes the string "s". The
        // list was split at spaces before this, so the JSON inside must not contain one.
        if (word.startsWith('[')) {
            elements += word.mid(1, word.size() - 2);
            continue;
        }
        // A word that starts with a digit goes in unquoted, so `1` is the number 1 and not a
        // record.
        if (word.front().isDigit()) {
            elements += word;
            continue;
        }
        // Only the first letter is the name; the rest of the word goes into the hotkey. `B2'` is
        // the name "B" with the hotkey "b2'", so `A1 A2` are two different modes that share one
        // name.
        const QString name = word.left(1);
        QString hotkey = name.toLower() + word.mid(1);
        // The hotkey is pasted into JSON text by hand, so a quote must be escaped first: `A"`
        // gives `"hotkey": "a\""`. Without this the document would not parse.
        hotkey.replace('"', "\\\"");
        elements += QStringLiteral(R"({"name": "%1", "hotkey": "%2"})").arg(name, hotkey);
    }
    return QStringLiteral(R"({"api_key": "k", "modes": [%1]})")
        .arg(elements.join(", "))
        .toStdString();
}

} // namespace

// Data-driven tests: Qt Test calls the slot ending in `_data` first, then runs the slot of the
// same name once for each row, and QFETCH takes the columns by name and type. The merge is tested
// on whole documents and on lists of modes; the plans are tested against a real config.json in a
// temporary directory, a new one for each row.
class TestConfigMerge : public QObject {
    Q_OBJECT

private slots:
    // Whole documents as compact JSON. `result` must be spelled exactly as dump() prints it, with
    // members in the expected order, because merge() compares it as text.
    void merge_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("result");
        // Whether the user has to be asked. The result is complete in that case too: it is what a
        // yes writes.
        QTest::addColumn<bool>("conflict");
        // Whether the merged modes differ from the window's, not from the base's: when only the
        // window changed its modes, this is false.
        QTest::addColumn<bool>("modes_changed");
        // The window changed no mode: the file stands, the other program's modes included.
        QTest::newRow("only the file changed its other members")
            << base_doc << base_doc << R"({"api_key":"new","modes":[{"name":"a"}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"a"}],"theme":1})" << false << false;
        // No question is needed, as the window left its list alone. The merged list [b] is not the
        // window's [a], so modes_changed is true.
        QTest::newRow("only the file changed its modes")
            << base_doc << base_doc << R"({"api_key":"old","modes":[{"name":"b"}],"theme":1})"
            << R"({"api_key":"old","modes":[{"name":"b"}],"theme":1})" << false << true;
        // The file's document is the frame of the result: its order stands, and `api_key`, which
        // it dropped, is not brought back from the base or the window.
        QTest::newRow("the file reordered and dropped members")
            << base_doc << base_doc << R"({"theme":2,"modes":[{"name":"a"}]})"
            << R"({"theme":2,"modes":[{"name":"a"}]})" << false << false;
        // The window changed the modes, the file the rest: both kept.
        QTest::newRow("window modes, file key")
            << base_doc << R"({"api_key":"old","modes":[{"name":"a"},{"name":"w"}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"a"}],"theme":1,"added":true})"
            << R"({"api_key":"new","modes":[{"name":"a"},{"name":"w"}],"theme":1,"added":true})"
            << false << false;
        // The file has no place for `modes`, so the member goes behind the ones it has, here after
        // `x`.
        QTest::newRow("the window made the modes the file lacks")
            << R"({"api_key":""})"
            << R"({"api_key":"","modes":[{"name":"w"}]})"
            << R"({"api_key":"k","x":[]})"
            << R"({"api_key":"k","x":[],"modes":[{"name":"w"}]})" << false << false;
        // The window did not touch "a", so its removal stands without a question. No empty `modes`
        // is written in its stead, and the window's list of one mode is now out of date.
        QTest::newRow("the file dropped modes the window still has unchanged")
            << base_doc << base_doc << R"({"api_key":"old"})"
            << R"({"api_key":"old"})" << false << true;
        // Equal changes on both sides are no conflict. `theme` stays away, as the file dropped it.
        QTest::newRow("both made the same modes")
            << base_doc << R"({"api_key":"old","modes":[{"name":"b"}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"b"}]})"
            << R"({"api_key":"new","modes":[{"name":"b"}]})" << false << false;
        // Both changed the modes, differently: the user decides; yes writes the window's modes
        // into the file's document.
        // A mode that bears another name is another mode: each side replaced the one mode by a
        // new one, and both new ones stand.
        QTest::newRow("both replaced the one mode")
            << base_doc << R"({"api_key":"old","modes":[{"name":"w"}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"f"}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"f"},{"name":"w"}],"theme":1})" << false
            << true;
        // Both changed the one mode: the user decides; yes writes the window's version into the
        // file's document.
        QTest::newRow("both changed the one mode")
            << base_doc << R"({"api_key":"old","modes":[{"name":"a","x":1}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"a","x":2}],"theme":1})"
            << R"({"api_key":"new","modes":[{"name":"a","x":1}],"theme":1})" << true << false;
        // A document without modes has none: the window emptied its list, the file dropped
        // the member, and both agree.
        QTest::newRow("the file dropped the modes the window emptied")
            << base_doc << R"({"api_key":"old","modes":[],"theme":1})"
            << R"({"theme":1})"
            << R"({"theme":1})" << false << false;
        // A missing list counts as an empty one, so going from `[]` to no member removes nothing,
        // and the window's first mode is a plain addition.
        QTest::newRow("the file, written without modes, and the window's first mode")
            << R"({"api_key":"","modes":[]})"
            << R"({"api_key":"","modes":[{"name":"a"}]})"
            << R"({"api_key":"k"})"
            << R"({"api_key":"k","modes":[{"name":"a"}]})" << false << false;
        // Here the dropped list did hold a mode that the window had edited, so the user is asked.
        // A yes brings back the modes alone: `api_key` stays dropped.
        QTest::newRow("the file dropped the modes the window changed")
            << base_doc << R"({"api_key":"old","modes":[{"name":"a","x":1}],"theme":1})"
            << R"({"theme":1})"
            << R"({"theme":1,"modes":[{"name":"a","x":1}]})" << true << false;
        // Documents compare by value: another order of a record's members is another record.
        QTest::newRow("the file reordered a record's members")
            << R"({"modes":[{"name":"a","hotkey":"h"}]})"
            << R"({"modes":[]})"
            << R"({"modes":[{"hotkey":"h","name":"a"}]})"
            << R"({"modes":[]})" << true << false;
    }
    // Merges the three documents of a row and checks the written text, the conflict and
    // modes_changed.
    void merge() {
        QFETCH(QString, base);
        QFETCH(QString, window);
        QFETCH(QString, file);
        QFETCH(QString, result);
        QFETCH(bool, conflict);
        QFETCH(bool, modes_changed);
        // The order is base, window, file. The last two are not interchangeable: in a conflict the
        // window's version is written, and outside the modes the file's members stand.
        const auto merged =
            DocumentMerge::merge(document_of(base.toStdString()), document_of(window.toStdString()),
                                 document_of(file.toStdString()));
        // Parsing and dumping again takes the layout out of the comparison but keeps the order of
        // members, since Json is an ordered object.
        QCOMPARE(QString::fromStdString(Json::parse(merged.written).dump()), result);
        QCOMPARE(merged.conflict(), conflict);
        QCOMPARE(merged.modes_changed, modes_changed);
    }

    // Modes merged record by record. Each list is the `modes` of a document ("-": none), in a
    // short form: `A` is {"name": "A", "hotkey": "a"}, `A'` and `A"` the same record with the
    // hotkeys "a'" and "a\"", and anything in brackets or a number stands as it is.
    void merge_records_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("merged");
        // Separated by spaces and in the order reported; empty when nothing is asked.
        QTest::addColumn<QString>("conflicts"); // the names asked about

        // W and the pair F G compete for the gap between A and B. Neither replaces anything, so
        // there is no conflict, and the file's pair goes first.
        QTest::newRow("both added at one place: all kept, the file's first") << "A B"
                                                                             << "A W B"
                                                                             << "A F G B"
                                                                             << "A F G W B"
                                                                             << "";
        QTest::newRow("both added at the end") << "A"
                                               << "A W"
                                               << "A F"
                                               << "A F W"
                                               << "";
        // The additions do not meet: W stays before A and F after C, each in the place its own
        // side gave it.
        QTest::newRow("added at different places") << "A B C"
                                                   << "W A B C"
                                                   << "A B C F"
                                                   << "W A B C F"
                                                   << "";
        // Two equal additions are one mode: X is not written twice.
        QTest::newRow("the same addition on both") << "A"
                                                   << "A X"
                                                   << "A X"
                                                   << "A X"
                                                   << "";
        // No unchanged mode separates the two edits, so a merge by stretches, as of text lines,
        // would report a conflict. Merging record by record takes A' from one side and B' from the
        // other.
        QTest::newRow("edits of neighbouring modes") << "A B C"
                                                     << "A' B C"
                                                     << "A B' C"
                                                     << "A' B' C"
                                                     << "";
        QTest::newRow("edits at both ends") << "A B C"
                                            << "A' B C"
                                            << "A B C'"
                                            << "A' B C'"
                                            << "";
        // Both sides changed A to the same value, so there is nothing to decide.
        QTest::newRow("the same edit on both") << "A B"
                                               << "A' B"
                                               << "A' B"
                                               << "A' B"
                                               << "";
        // The base has the hotkey "a", the window "a'" and the file "a\"": two different edits of
        // one record. The window's is written, and A is asked about.
        QTest::newRow("an edit on each side of one mode") << "A B"
                                                          << "A' B"
                                                          << "A\" B"
                                                          << "A' B"
                                                          << "A";
        // An edit against a removal is a conflict as well. The window's B' returns to its old
        // place between A and C.
        QTest::newRow("the window's edit, the file's removal") << "A B C"
                                                               << "A B' C"
                                                               << "A C"
                                                               << "A B' C"
                                                               << "B";
        // The reverse: the written list follows the window, so B stays away, and the file's edit
        // of it is the reason for asking.
        QTest::newRow("the window's removal, the file's edit") << "A B C"
                                                               << "A C"
                                                               << "A B' C"
                                                               << "A C"
                                                               << "B";
        // A was untouched by the file and C is unknown to the base, so the removal and the
        // addition both stand.
        QTest::newRow("a removal and an addition") << "A B"
                                                   << "B"
                                                   << "A B C"
                                                   << "B C"
                                                   << "";
        // Place and content are merged apart: A goes to the end, where the window put it, with the
        // hotkey the file gave it.
        QTest::newRow("the window moved what the file edited") << "A B C"
                                                               << "B C A"
                                                               << "A' B C"
                                                               << "B C A'"
                                                               << "";
        // The same with the sides exchanged: the place comes from the file, the content from the
        // window.
        QTest::newRow("the file moved what the window edited") << "A B C"
                                                               << "A' B C"
                                                               << "B C A"
                                                               << "B C A'"
                                                               << "";
        // X was put before A, but it does not travel with it: it stays at the front while A moves
        // to the end.
        QTest::newRow("a move and an addition in its old place") << "A B C"
                                                                 << "B C A"
                                                                 << "X A B C"
                                                                 << "X B C A"
                                                                 << "";
        // A mode under another name is another mode, so this is A removed and Z added. The window
        // left A as it was, so the removal raises no question. The row where it had changed A is
        // further down.
        QTest::newRow("the file renamed a mode the window left alone")
            << "A B"
            << "A B W"
            << "[{\"name\":\"Z\",\"hotkey\":\"a\"}] B"
            << "[{\"name\":\"Z\",\"hotkey\":\"a\"}] B W"
            << "";
        // Empty strings are empty lists here, and the result must keep an empty `modes` member.
        QTest::newRow("both emptied") << "A B"
                                      << ""
                                      << ""
                                      << ""
                                      << "";
        // Both modes go, but only A is asked about: the file had edited it, while B was as in the
        // base.
        QTest::newRow("emptied against an edit") << "A B"
                                                 << ""
                                                 << "A' B"
                                                 << ""
                                                 << "A";
        // A file without the member has removed A, which the window had not changed. Only the
        // window's own addition is left.
        QTest::newRow("the file without modes, the window's addition") << "A"
                                                                       << "A W"
                                                                       << "-"
                                                                       << "W"
                                                                       << "";
        // The same missing list, but now it removes a mode that the window edited: A' is written
        // and A is asked about.
        QTest::newRow("the file without modes, the window's edit") << "A"
                                                                   << "A'"
                                                                   << "-"
                                                                   << "A'"
                                                                   << "A";
        // With no list in the base there is nothing that could have been removed, so both are
        // additions, the file's first.
        QTest::newRow("no modes at first, both added") << "-"
                                                       << "W"
                                                       << "F"
                                                       << "F W"
                                                       << "";
        // The whole documents are compared, so this also checks that the merge does not make up an
        // empty `modes` member.
        QTest::newRow("no modes at all") << "-"
                                         << "-"
                                         << "-"
                                         << "-"
                                         << "";
        // The name alone cannot pair these records. The first A was edited by the window and the
        // second by the file; pairing them wrongly would give a false conflict or lose an edit.
        QTest::newRow("repeated names, each edited on one side")
            << "A [{\"name\":\"A\",\"hotkey\":\"2\"}]"
            << "A' [{\"name\":\"A\",\"hotkey\":\"2\"}]"
            << "A [{\"name\":\"A\",\"hotkey\":\"3\"}]"
            << "A' [{\"name\":\"A\",\"hotkey\":\"3\"}]"
            << "";
        // Equal records are counted, not taken as one: the file removed one of the two, so one X
        // remains, followed by the window's W.
        QTest::newRow("one of two equal records removed") << "X X"
                                                          << "X X W"
                                                          << "X"
                                                          << "X W"
                                                          << "";
        // Elements that are not objects take part as well: the file's 1 to 2 and the window's edit
        // of A are both kept, and the string stands.
        QTest::newRow("elements that are no records") << "1 A [\"s\"]"
                                                      << "1 A' [\"s\"]"
                                                      << "2 A [\"s\"]"
                                                      << "2 A' [\"s\"]"
                                                      << "";
        // With no name to show, the conflict is named by its place, counted from one: the first
        // element is "Mode 1".
        QTest::newRow("a record without a name, edited on both") << "[{\"hotkey\":\"h\"}] B"
                                                                 << "[{\"hotkey\":\"i\"}] B"
                                                                 << "[{\"hotkey\":\"j\"}] B"
                                                                 << "[{\"hotkey\":\"i\"}] B"
                                                                 << "Mode 1";
        // An empty name is no name to ask by: the record is named by its place, as the marks do.
        QTest::newRow("a record with an empty name, edited on both")
            << "[{\"name\":\"\",\"hotkey\":\"h\"}] B"
            << "[{\"name\":\"\",\"hotkey\":\"i\"}] B"
            << "[{\"name\":\"\",\"hotkey\":\"j\"}] B"
            << "[{\"name\":\"\",\"hotkey\":\"i\"}] B"
            << "Mode 1";
        // C is gone on both sides, so nothing is in dispute. G only stands where C stood and is
        // not taken for an edit of it.
        QTest::newRow("the window's removal, the file's new mode in its place") << "A B C"
                                                                                << "A B"
                                                                                << "A B G"
                                                                                << "A B G"
                                                                                << "";
        // G is not a new version of B: the file removed B, which the window had edited, so B is
        // asked about. Both B' and G are in the result, the file's first.
        QTest::newRow("the window's edit, the file's new mode in the place of another") << "C B"
                                                                                        << "C B'"
                                                                                        << "C G"
                                                                                        << "C G B'"
                                                                                        << "B";
        // The window changed nothing, so the file's list must come out exactly, although a
        // removal, an edit and an addition lie side by side in it.
        QTest::newRow("a removal, an edit and an addition in one stretch") << "A C"
                                                                           << "A C"
                                                                           << "C' G"
                                                                           << "C' G"
                                                                           << "";
        // Both modes changed their value and their place at once. Each is still known by its name,
        // and as the window did nothing the file's list stands.
        QTest::newRow("the file swapped two modes it edited") << "A B"
                                                              << "A B"
                                                              << "B' A'"
                                                              << "B' A'"
                                                              << "";
        // The window's own swap comes back unchanged, with no conflict against a file that equals
        // the base.
        QTest::newRow("the window swapped two modes it edited") << "A B C"
                                                                << "B' A' C"
                                                                << "A B C"
                                                                << "B' A' C"
                                                                << "";
        // C was added by both, at the end by the window and at the front by the file. It is
        // written once, and the file's place wins.
        QTest::newRow("the same addition at different places") << "A B"
                                                               << "A B C"
                                                               << "C A B"
                                                               << "C A B"
                                                               << "";
        // Equal edits and equal moves together: the result is the list both sides have, with
        // nothing asked.
        QTest::newRow("the same swap on both sides") << "A B"
                                                     << "B' A'"
                                                     << "B' A'"
                                                     << "B' A'"
                                                     << "";
        // X is written once, in the file's place between A and B. W stood behind it in the
        // window's list but is not pulled forward with it: it stays after B.
        QTest::newRow("the window's addition after one both made keeps the window's place")
            << "A B"
            << "A B X W"
            << "A X B"
            << "A X B W"
            << "";
        // F and G are in both lists and are written once, as the file has them. X and Y, which
        // only the window has, follow that run in their own order.
        QTest::newRow("additions both made among the window's own") << "A"
                                                                    << "A X F Y G"
                                                                    << "A F G"
                                                                    << "A F G X Y"
                                                                    << "";
        // The window removed B2 and left B1; the file removed B1 and changed B2. B1 goes quietly,
        // but B2 is a removal against an edit, so B is asked about once and the written list is
        // empty.
        QTest::newRow("a name twice: the file removed one and changed the other") << "B1 B2"
                                                                                  << "B1"
                                                                                  << "B2'"
                                                                                  << ""
                                                                                  << "B";
        // Each side edited a different one of the two modes named A. Paired rightly, the edits do
        // not touch each other, and both are kept.
        QTest::newRow("a name twice: each side changed another of them") << "A1 A2"
                                                                         << "A1' A2"
                                                                         << "A1 A2'"
                                                                         << "A1' A2'"
                                                                         << "";
        // The file has one A where the base had two. Both new versions, "a1'" and "a2'", are in
        // the result, and the question about A is asked once.
        QTest::newRow("a name twice: the window changed the one the file kept") << "A1 A2"
                                                                                << "A1' A2"
                                                                                << "A2'"
                                                                                << "A1' A2'"
                                                                                << "A";
        // The window has one X fewer and the file changed one of the two. The removal is set
        // against the change, so X' does not vanish unasked: the list keeps one plain X, and X is
        // asked about.
        QTest::newRow("one of two equal modes removed, the other changed") << "X X"
                                                                           << "X"
                                                                           << "X X'"
                                                                           << "X"
                                                                           << "X";
        // Without names, elements are matched by where they stand among the others: the window
        // removed 1, the file made 5 of 2, and the result 5 3 has both changes.
        QTest::newRow("elements without names, removed and changed") << "1 2 3"
                                                                     << "2 3"
                                                                     << "1 5 3"
                                                                     << "5 3"
                                                                     << "";
        // The rename counts as A removed and Z added, but this time the window had edited A. Both
        // Z and A' are written, and A is asked about.
        QTest::newRow("the file renamed the mode the window changed")
            << "A B"
            << "A' B"
            << "[{\"name\":\"Z\",\"hotkey\":\"a\"}] B"
            << "[{\"name\":\"Z\",\"hotkey\":\"a\"}] A' B"
            << "A";
        // The window's X is matched with one of the file's two, so no third X appears.
        QTest::newRow("both added one, the file another like it") << "A"
                                                                  << "A X"
                                                                  << "X A X"
                                                                  << "X A X"
                                                                  << "";
        // A mode both sides moved keeps its place, and what either side put after it follows it.
        QTest::newRow("both moved a mode up, the file added one after it") << "A B"
                                                                           << "B A"
                                                                           << "B N A"
                                                                           << "B N A"
                                                                           << "";
        // Move and addition are the same on both sides, so N is not written a second time.
        QTest::newRow("both moved a mode up and added one after it") << "A B"
                                                                     << "B N A"
                                                                     << "B N A"
                                                                     << "B N A"
                                                                     << "";
        // N follows A to the end of the list, behind the mode it was added after.
        QTest::newRow("both moved a mode to the end, the file added one after it") << "A B C"
                                                                                   << "B C A"
                                                                                   << "B C A N"
                                                                                   << "B C A N"
                                                                                   << "";
        // Both additions stand behind the moved B: first the file's N, then the window's W, as
        // with additions in one gap elsewhere.
        QTest::newRow("both moved a mode up, each added one after it") << "A B"
                                                                       << "B W A"
                                                                       << "B N A"
                                                                       << "B N W A"
                                                                       << "";
        // The two sides disagree about where C goes. The window's place at the front wins without
        // a question, and N, which the file put after C, goes there with it.
        QTest::newRow("both moved a mode elsewhere: the window's place, the file's addition")
            << "A B C"
            << "C A B"
            << "A C N B"
            << "C N A B"
            << "";
        // The same order, which a change makes each side's diff explain by other moves.
        QTest::newRow("the same moves, a mode changed on one side") << "A B C"
                                                                    << "C A"
                                                                    << "C A'"
                                                                    << "C A'"
                                                                    << "";
        // The edits are the window's, on the very modes that both sides moved: the common order
        // and both edits are kept.
        QTest::newRow("the same moves, the modes moved changed on one side") << "A B C"
                                                                             << "B' C' A"
                                                                             << "B C A"
                                                                             << "B' C' A"
                                                                             << "";
        // Only A and B were edited differently on the two sides. C' comes from the file alone and
        // D' from the window alone, so neither is asked about.
        QTest::newRow("several conflicts, in list order") << "A B C D"
                                                          << "A' B' C D'"
                                                          << "A\" B\" C' D"
                                                          << "A' B' C' D'"
                                                          << "A B";
    }
    // Builds three settings documents from the short lists, merges them, and checks the written
    // document, the conflicts, the places of the window's modes and modes_changed against one
    // another.
    void merge_records() {
        QFETCH(QString, base);
        QFETCH(QString, window);
        QFETCH(QString, file);
        QFETCH(QString, merged);
        QFETCH(QString, conflicts);
        const auto result = DocumentMerge::merge(document_of(settings_with(base)),
                                                 document_of(settings_with(window)),
                                                 document_of(settings_with(file)));
        const Json written = Json::parse(result.written);
        // Compares whole documents rather than lists: `-` and an empty list differ here, and the
        // API key must have come through as well.
        QCOMPARE(QString::fromStdString(written.dump()),
                 QString::fromStdString(Json::parse(settings_with(merged)).dump()));
        QStringList names;
        for (const std::string& name : result.conflicts)
            names += QString::fromStdString(name);
        // The order counts too: "B A" would not pass for "A B".
        QCOMPARE(names.join(' '), conflicts);
        // Each of the window's elements is found where it went: as the window has it, or as
        // the file changed it.
        const auto modes_of = [](const QString& list) {
            // A missing `modes` is read as an empty list, so that rows with `-` can go through the
            // same checks below.
            return Json::parse(settings_with(list)).value("modes", Json::array());
        };
        const auto window_modes = modes_of(window);
        const auto file_modes = modes_of(file);
        const auto merged_modes = written.value("modes", Json::array());
        // There is one entry for each of the window's modes, including those that did not stay.
        QCOMPARE(result.window_places.size(), window_modes.size());
        for (std::size_t k = 0; k < window_modes.size(); ++k) {
            const auto place = result.window_places[k];
            // An element without a place is not in the merged list, so there is nothing to
            // compare.
            if (!place)
                continue;
            // at() throws for a place beyond the end of the list, so a wrong index fails the test
            // instead of reading past it.
            const Json& there = merged_modes.at(*place);
            QVERIFY2(there == window_modes[k] ||
                         std::find(file_modes.begin(), file_modes.end(), there) != file_modes.end(),
                     there.dump().c_str());
        }
        // Ties the flag to its meaning for each row: true exactly when the merged list differs
        // from the window's in content or order.
        QCOMPARE(result.modes_changed, merged_modes != window_modes);
    }

    // One row for each state the file can be in when it is read again before a save. `last` is the
    // text the window remembers, `now` what lies on disk.
    void plan_save_data() {
        QTest::addColumn<QByteArray>("last"); // "-": the window had no file
        QTest::addColumn<QByteArray>("now");  // "-": no file now; "/": a directory
        QTest::addColumn<QString>("window");
        // The action as a number, cast from the enum here and again in plan_save() for the
        // comparison.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("document");     // for WriteMerged and AskModes
        QTest::addColumn<QString>("problem_part"); // for AskInvalid
        using Action = SavePlan::Plan::Action;
        const QByteArray last = R"({"api_key": "old", "modes": [{"name": "a"}]})";
        // The window's document in most rows: `last` with the mode "w" added. It is spelled as
        // dump() prints it, because one row also uses it as the expected result.
        const QString edited = R"({"api_key":"old","modes":[{"name":"a"},{"name":"w"}]})";
        // The bytes are what the window last saw, so there is nothing to merge, and the plan
        // carries no text of its own.
        QTest::newRow("unchanged bytes") << last << last << edited << int(Action::WriteWindow) << ""
                                         << "";
        // A missing file has no changes to keep, so the window's document is written as it is.
        QTest::newRow("the file went missing")
            << last << QByteArray("-") << edited << int(Action::WriteWindow) << ""
            << "";
        // Not replaced: the save refuses it in plain words.
        QTest::newRow("a directory in its place")
            << last << QByteArray("/") << edited << int(Action::Refuse) << ""
            << "config.json is a folder, not a file.";
        // Different bytes lead to a merge even when the values are the same. The merged document
        // then equals the window's.
        QTest::newRow("reformatted only")
            << last << QByteArray("{\"api_key\":\"old\",\n\"modes\":[ {\"name\":\"a\"} ]}")
            << edited << int(Action::WriteMerged) << edited << "";
        // The new key comes from the file and the mode "w" from the window.
        QTest::newRow("another program changed the key")
            << last << QByteArray(R"({"api_key": "new", "modes": [{"name": "a"}]})") << edited
            << int(Action::WriteMerged)
            << R"({"api_key":"new","modes":[{"name":"a"},{"name":"w"}]})"
            << "";
        // "a" was the same in the window and in `last`, so its removal stands. Only "w", which the
        // window added, remains.
        QTest::newRow("another program removed a mode the window left alone")
            << last << QByteArray(R"({"api_key": "new", "modes": []})") << edited
            << int(Action::WriteMerged) << R"({"api_key":"new","modes":[{"name":"w"}]})"
            << "";
        // The file gave "a" the hotkey "f", the window "w". The plan already holds what a yes
        // would write: the window's "w" beside the file's new key.
        QTest::newRow("another program changed a mode the window changed too")
            << last << QByteArray(R"({"api_key": "new", "modes": [{"name": "a", "hotkey": "f"}]})")
            << R"({"api_key":"old","modes":[{"name":"a","hotkey":"w"}]})" << int(Action::AskModes)
            << R"({"api_key":"new","modes":[{"name":"a","hotkey":"w"}]})"
            << "";
        // With nothing remembered, no mode can count as removed, so "f" and "w" are both kept. The
        // key is the file's "k", not the window's empty one.
        QTest::newRow("created while the window had none")
            << QByteArray("-") << QByteArray(R"({"api_key": "k", "modes": [{"name": "f"}]})")
            << R"({"api_key":"","modes":[{"name":"w"}]})" << int(Action::WriteMerged)
            << R"({"api_key":"k","modes":[{"name":"f"},{"name":"w"}]})"
            << "";
        // The text stops inside the second name. `{` is column 1, `"new"` takes 13 to 17, the
        // comma is 18 and the space 19, so the open quote stands at column 20.
        QTest::newRow("half written") << last << QByteArray(R"({"api_key": "new", "mo)") << edited
                                      << int(Action::AskInvalid) << ""
                                      << "Line 1, column 20: the string that starts here is not "
                                         "closed.";
        // An existing file of no bytes is not a missing one: the user is asked before it is
        // replaced.
        QTest::newRow("emptied") << last << QByteArray("") << edited << int(Action::AskInvalid)
                                 << ""
                                 << "config.json is empty.";
        // This is valid JSON, but a list has no settings to merge with, so it is treated as an
        // invalid file.
        QTest::newRow("not an object")
            << last << QByteArray("[]") << edited << int(Action::AskInvalid) << ""
            << "Line 1, column 1: the settings must be one object";
        // The column is that of the value, not of the name: `"modes"` takes 2 to 8, the colon is 9
        // and the space 10, so the brace is at 11.
        QTest::newRow("modes not a list")
            << last << QByteArray(R"({"modes": {}})") << edited << int(Action::AskInvalid) << ""
            << "Line 1, column 11: \"modes\" must be a list in brackets [ ], but it is an object";
    }
    // Puts the file into the state of the row, asks for the plan, and checks the action, the
    // document and the message. It also checks that planning did not write to the file.
    void plan_save() {
        QFETCH(QByteArray, last);
        QFETCH(QByteArray, now);
        QFETCH(QString, window);
        QFETCH(int, action);
        QFETCH(QString, document);
        QFETCH(QString, problem_part);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        // A directory takes the name of the file. For `-` nothing is made, and the path stays
        // free.
        if (now == "/")
            QVERIFY(QDir(dir.path()).mkdir("config.json"));
        else if (now != "-")
            write_file(path, now);
        // No value means that the window had no file, which is not the same as an empty text. The
        // view points into `last`, which must live until the plan is made.
        const std::optional<std::string_view> remembered =
            last == "-" ? std::nullopt
                        : std::optional<std::string_view>(
                              std::string_view(last.constData(), std::size_t(last.size())));

        const auto plan = SavePlan::plan_save(path, remembered, document_of(window.toStdString()));
        QCOMPARE(int(plan.action), action);
        // Empty: the window's own document is written.
        QCOMPARE(plan.written ? QString::fromStdString(Json::parse(*plan.written).dump())
                              : QString(),
                 document);
        // Only part of the message is compared, and only where the row names one.
        if (!problem_part.isEmpty())
            QVERIFY2(plan.problem.contains(problem_part), qPrintable(plan.problem));
        // Reading it again changed nothing on disk.
        if (now != "-" && now != "/")
            QCOMPARE(read_file(path), now);
    }

    // After yes to replacing the modes, the file is read once more: whatever it holds then, the
    // save writes the window's modes into the file's settings, never the window's whole document
    // over members that another program changed.
    void plan_again_data() {
        // The file was read and the user said yes; these are the states it can be in by the time
        // it is read again.
        QTest::addColumn<QByteArray>("after"); // the file when read again; "-": missing
        // With -1, plan_again() is expected to give no new plan.
        QTest::addColumn<int>("action");       // -1: write what was asked about
        QTest::addColumn<QString>("document");
        using Action = SavePlan::Plan::Action;
        // Must stay the same, byte for byte, as the text plan_again() writes first: the row below
        // relies on unchanged bytes, and another spacing would make it a merge.
        const QByteArray asked = R"({"api_key": "new", "modes": [{"name": "a", "hotkey": "f"}]})";
        QTest::newRow("as it was when asked") << asked << -1 << "";
        // What was agreed to is written all the same, in place of no file.
        QTest::newRow("missing for a moment")
            << QByteArray("-") << int(Action::WriteMerged)
            << R"({"api_key":"new","modes":[{"name":"a","hotkey":"w"},{"name":"w"}]})";
        // The bytes differ, so the merge is made anew, but "a" still has the hotkey "f" that the
        // user agreed to replace. The question is not put twice.
        QTest::newRow("the same settings, written otherwise")
            << QByteArray(R"({"api_key":"new","modes":[ {"name":"a","hotkey":"f"} ]})")
            << int(Action::WriteMerged)
            << R"({"api_key":"new","modes":[{"name":"a","hotkey":"w"},{"name":"w"}]})";
        // The yes was about the mode, which has not changed since. The newer key is taken from the
        // file without another question.
        QTest::newRow("another member changed again")
            << QByteArray(R"({"api_key": "newer", "modes": [{"name": "a", "hotkey": "f"}]})")
            << int(Action::WriteMerged)
            << R"({"api_key":"newer","modes":[{"name":"a","hotkey":"w"},{"name":"w"}]})";
        // "x" is a plain addition of the file and goes before the window's "w". The answer about
        // "a" still holds.
        QTest::newRow("a mode added meanwhile")
            << QByteArray(R"({"api_key": "new", "modes": [{"name": "a", "hotkey": "f"},
                {"name": "x"}]})")
            << int(Action::WriteMerged)
            << R"({"api_key":"new","modes":[{"name":"a","hotkey":"w"},{"name":"x"},{"name":"w"}]})";
        // The user agreed to replace "f", but the file now has "g". That answer does not cover it,
        // so the question is asked again.
        QTest::newRow("the mode changed again")
            << QByteArray(R"({"api_key": "new", "modes": [{"name": "a", "hotkey": "g"}]})")
            << int(Action::AskModes)
            << R"({"api_key":"new","modes":[{"name":"a","hotkey":"w"},{"name":"w"}]})";
        // There is no document to put the modes into, so the earlier yes does not help, and the
        // plan carries no text.
        QTest::newRow("half written")
            << QByteArray("{\"api_key\": \"ne") << int(Action::AskInvalid) << "";
    }
    // Makes a first plan that ends in a question, changes the file as the row says, and then plans
    // again with the first plan at hand.
    void plan_again() {
        QFETCH(QByteArray, after);
        QFETCH(int, action);
        QFETCH(QString, document);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        const std::string last = R"({"api_key": "old", "modes": [{"name": "a"}]})";
        const auto window =
            document_of(R"({"api_key":"old","modes":[{"name":"a","hotkey":"w"},{"name":"w"}]})");
        write_file(path, R"({"api_key": "new", "modes": [{"name": "a", "hotkey": "f"}]})");
        const auto asked = SavePlan::plan_save(path, last, window);
        // The rows make sense only after a conflict: the base has "a" without a hotkey, the file
        // gives it "f" and the window "w".
        QCOMPARE(int(asked.action), int(SavePlan::Plan::Action::AskModes));

        // Removed first, so that `-` leaves no file behind.
        QFile::remove(path);
        if (after != "-")
            write_file(path, after);
        const auto again = SavePlan::plan_again(path, asked, last, window);
        if (action < 0) {
            // No new plan: the text of the first one is what gets written, so that text is checked
            // instead.
            QVERIFY(!again);
            QCOMPARE(QString::fromStdString(Json::parse(*asked.written).dump()),
                     R"({"api_key":"new","modes":[{"name":"a","hotkey":"w"},{"name":"w"}]})");
            // Keeps the checks below from reading an empty result.
            return;
        }
        QVERIFY(again);
        QCOMPARE(int(again->action), action);
        QCOMPARE(again->written ? QString::fromStdString(Json::parse(*again->written).dump())
                                : QString(),
                 document);
    }

    // A mode the window changed and the file removed is asked about at the save however often
    // the window follows other changes of the file meanwhile, with or without a name.
    void a_conflict_stands_through_later_follows_data() {
        // The mode, as JSON, that the window changes and the file removes. Its hotkey must be "1",
        // because the test edits it by replacing that text.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("asked");
        QTest::newRow("a named mode") << R"({"name": "A", "hotkey": "1"})"
                                      << "A";
        // The removed mode was the first in the list, so it is asked about by that place.
        QTest::newRow("a mode without a name") << R"({"hotkey": "1"})"
                                               << "Mode 1";
    }
    // The window follows the file twice and then saves. Each step takes over what the one before
    // returned, so a conflict forgotten on the way would be missing from the final plan.
    void a_conflict_stands_through_later_follows() {
        QFETCH(QString, first);
        QFETCH(QString, asked);
        QString changed = first;
        // The quotes are part of what is replaced, so only the value "1" becomes "9".
        changed.replace("\"1\"", "\"9\"");
        const auto settings = [](const QString& modes) {
            return QStringLiteral(R"({"api_key": "k", "modes": [%1]})").arg(modes).toStdString();
        };
        const QString b = R"({"name": "B", "hotkey": "b"})";
        const QString c = R"({"name": "C", "hotkey": "c"})";
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        auto base = std::make_shared<const hotkeys::ConfigDocument>(
            document_of(settings(first + ", " + b + ", " + c)));
        // Differs from the base only in the first mode, which has the hotkey "9".
        const hotkeys::ConfigDocument window = document_of(settings(changed + ", " + b + ", " + c));

        // The other program's first change: the mode that the window edited is gone, B and C are
        // as they were.
        write_file(path, QByteArray::fromStdString(settings(b + ", " + c)));
        auto once = DocumentMerge::follow(path, base, base->shared_source(), window);
        QVERIFY(once);
        QCOMPARE(once->others.size(), std::size_t(1));
        write_file(path,
                   QByteArray::fromStdString(settings(b + R"(, {"name": "C", "hotkey": "x"})")));
        // Goes on from what the first follow returned, not from the original base and window: the
        // removal must still be known although the file has changed again, now in C.
        auto twice = DocumentMerge::follow(path, once->base, once->seen, once->document);
        QVERIFY(twice);
        QCOMPARE(twice->others.size(), std::size_t(1));
        // The remembered text is that of the base carried along. It must still tell that the first
        // mode once existed: without it there, the window's version would pass for an addition and
        // be written unasked.
        const auto plan =
            SavePlan::plan_save(path, std::string_view(twice->base->source()), twice->document);
        QCOMPARE(int(plan.action), int(SavePlan::Plan::Action::AskModes));
        // Asked about once, though two follows went by, and C is not among the conflicts, as only
        // the file changed it.
        QCOMPARE(plan.conflicts, std::vector<std::string>{asked.toStdString()});
        // The window's edited mode is back at the front, and C has the file's hotkey "x".
        QCOMPARE(Json::parse(*plan.written)["modes"],
                 Json::parse(
                     settings(changed + ", " + b + R"(, {"name": "C", "hotkey": "x"})"))["modes"]);
    }
};

// Makes a main() with a QCoreApplication, so that the test runs without a display. The include
// below is needed because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestConfigMerge)
#include "test_config_merge.moc"
