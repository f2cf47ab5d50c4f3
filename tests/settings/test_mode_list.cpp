// Mode operations on the document and the prompt's white space rule.
#include "documents.h"
#include "settings/hotkey_text.h"
#include "settings/mode_rules.h"
#include "settings/prompt_trim.h"
#include "settings/record_label.h"

#include <QtTest>

using hotkeys::ConfigDocument;
using hotkeys::Json;
using test_support::document_of;
using test_support::json_of;
namespace ModeRules = hotkeys::ModeRules;

namespace {

ConfigDocument doc_with(const std::string& modes) {
    return document_of("{\"modes\": " + modes + "}");
}

} // namespace

class TestModeList : public QObject {
    Q_OBJECT

private slots:
    void trim_prompt_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // Nothing is left between the two ends, so trimming from both sides must stop at empty
        // instead of crossing over.
        QTest::newRow("only white space") << " \t\n\r\v\f "
                                          << "";
        QTest::newRow("blank lines around") << "\n\n  Hello world.  \n\n"
                                            << "Hello world.";
        QTest::newRow("inner breaks stay") << "\nline 1\n\n  line 2\t\n"
                                           << "line 1\n\n  line 2";
        // The literal is split before the "a" because a hex escape takes every hex digit that
        // follows: in one piece, \x1d and the letter would be read as a single escape.
        QTest::newRow("separators 1C-1F") << QString::fromUtf16(u"\x1c\x1d"
                                                                "a\x1e\x1f")
                                          << "a";
        QTest::newRow("unicode spaces")
            << QString::fromUtf16(u"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f"
                                  u"\u3000x\u3000\u00a0")
            << "x";
        // Neither character counts as white space in Unicode, although both are invisible, so they
        // stay even at the very ends.
        QTest::newRow("zero width space and BOM stay")
            << QString::fromUtf16(u"\u200bx\ufeff") << QString::fromUtf16(u"\u200bx\ufeff");
        QTest::newRow("mongolian vowel separator stays")
            << QString::fromUtf16(u"\u180ey\u180e") << QString::fromUtf16(u"\u180ey\u180e");
        // Only the ends are trimmed: the two plain spaces go, the no-break space between the
        // letters stays.
        QTest::newRow("inner unicode space stays")
            << QString::fromUtf16(u" a\u00a0b ") << QString::fromUtf16(u"a\u00a0b");
        // The emoji is a surrogate pair in the QString and four bytes in UTF-8; trimming beside it
        // must not cut into it.
        QTest::newRow("emoji kept")
            << QString::fromUtf16(u"  \U0001F680 ") << QString::fromUtf16(u"\U0001F680");
    }
    void trim_prompt() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The result is copied into a string within the same expression, while the temporary made
        // by toStdString() still exists, so it does not matter whether the result owns its bytes.
        QCOMPARE(QString::fromStdString(std::string(hotkeys::trim_prompt(input.toStdString()))),
                 expected);
    }
    // Text a QString cannot hold: a surrogate without its other half, kept as its own three
    // bytes, and stray bytes. Trimming keeps them byte for byte.
    void trim_prompt_keeps_bytes_qt_cannot_hold_data() {
        // The columns hold bytes, since a trip through QString would replace the very sequences
        // under test.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("lone high surrogate")
            << QByteArray("  \xED\xA0\x80 half a pair  ") << QByteArray("\xED\xA0\x80 half a pair");
        // The no-break space C2 A0 goes, and trimming from the end must then stop at ED B0 80 and
        // leave its last bytes alone.
        QTest::newRow("lone low surrogate last")
            << QByteArray("\n\xED\xB0\x80\xC2\xA0") << QByteArray("\xED\xB0\x80");
        // 80 is also the last byte of the ideographic space E3 80 80, but alone it is no white
        // space and stays between the trimmed blanks.
        QTest::newRow("stray continuation byte") << QByteArray(" \x80 ") << QByteArray("\x80");
        // E3 80 is an ideographic space that lacks its last byte. It counts as content, which
        // makes the blank before it an inner one that stays too.
        QTest::newRow("cut sequence at the end")
            << QByteArray("a \xE3\x80") << QByteArray("a \xE3\x80");
        QTest::newRow("ideographic space around")
            << QByteArray("\xE3\x80\x80x\xE3\x80\x80") << QByteArray("x");
    }
    void trim_prompt_keeps_bytes_qt_cannot_hold() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const std::string text = input.toStdString();
        QCOMPARE(QByteArray::fromStdString(std::string(hotkeys::trim_prompt(text))), expected);
    }

    // The normal form has its parts trimmed, case-folded, sorted and joined by a bare plus, so two
    // spellings of one hotkey become equal strings.
    void hotkeys_compare_in_one_form_data() {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("parts in order, lower case") << "Ctrl+Alt+T"
                                                    << "alt+ctrl+t";
        // The key gets no place of its own in the order: k sorts between ctrl and shift like any
        // other part.
        QTest::newRow("white space around the parts") << " ctrl +\tShift+ \nK "
                                                      << "ctrl+k+shift";
        QTest::newRow("white space inside a part stays") << "Page Up+ctrl"
                                                         << "ctrl+page up";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << " \t "
                               << "";
        // The parts are "ctrl" and the key "+". The plus sorts before letters, so the result is
        // "+", the separator, then "ctrl".
        QTest::newRow("plus key after a modifier") << "Ctrl++"
                                                   << "++ctrl";
        // The first plus is the key and the second the separator, so the reading must give the
        // same form as "Ctrl++".
        QTest::newRow("plus key with spaces, first") << "+ + ctrl"
                                                     << "++ctrl";
        QTest::newRow("plus key alone") << "+"
                                        << "+";
        // Eleven parts, given in reverse: all of them must be kept and sorted, with ctrl landing
        // between c and d.
        QTest::newRow("more parts than most hotkeys have") << "J+i+h+g+f+e+d+c+b+a+Ctrl"
                                                           << "a+b+c+ctrl+d+e+f+g+h+i+j";
        // Of the three pluses in a row, the middle one is the key and the outer two separate it
        // from its neighbours.
        QTest::newRow("plus key among others") << "shift + + + alt"
                                               << "++alt+shift";
        // Folding, not lower-casing: a final sigma meets the capital and the small sigma.
        QTest::newRow("Unicode case folding, final sigma")
            << QString::fromUtf8("ctrl+\xcf\x82") << QString::fromUtf8("ctrl+\xcf\x83");
        QTest::newRow("Unicode case folding, capital sigma")
            << QString::fromUtf8("\xce\xa3+Ctrl") << QString::fromUtf8("ctrl+\xcf\x83");
        // The ideographic space at the end is trimmed like a blank, and ä sorts after ctrl because
        // its bytes lie above those of ASCII.
        QTest::newRow("beyond ASCII") << QString::fromUtf8("\xc3\x84 + CTRL\xe3\x80\x80")
                                      << QString::fromUtf8("ctrl+\xc3\xa4");
    }
    void hotkeys_compare_in_one_form() {
        QFETCH(QString, hotkey);
        QFETCH(QString, normalized);
        QCOMPARE(QString::fromStdString(hotkeys::HotkeyText::normalize(hotkey.toStdString())),
                 normalized);
    }

    // A new record has exactly the three members, in order; a document without modes gets them
    // at its end.
    void append_creates_modes_at_the_end() {
        ConfigDocument doc = document_of(R"({"api_key": "k", "other": 1})");
        doc.append("n", "h", "p");
        // Comparing the dumped text makes the order of the members count, not only their values.
        QCOMPARE(
            json_of(doc).dump(),
            std::string(
                R"({"api_key":"k","other":1,"modes":[{"name":"n","hotkey":"h","prompt":"p"}]})"));
        // The second record joins the array that now exists, after the first. Empty texts are
        // accepted here and stored as they are.
        doc.append("m", "", "");
        QCOMPARE(json_of(doc)["modes"].size(), std::size_t(2));
        QCOMPARE(json_of(doc)["modes"][1]["name"], Json("m"));
    }

    // Update changes the three fields where they stand and keeps every other member of the
    // record, in its place, with its value.
    void set_fields_keeps_other_members_in_place_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("unknown members around the fields")
            << R"({"model":"m","name":"a","enabled":false,"hotkey":"x","prompt":"p","n":[1]})"
            << R"({"model":"m","name":"b","enabled":false,"hotkey":"h","prompt":"q","n":[1]})"
            << "b"
            << "h"
            << "q";
        QTest::newRow("fields in another order") << R"({"prompt":"p","hotkey":"x","name":"a"})"
                                                 << R"({"prompt":"q","hotkey":"h","name":"b"})"
                                                 << "b"
                                                 << "h"
                                                 << "q";
        // The hotkey changes where it stands, extra keeps its place behind it, and the two missing
        // fields follow at the end, name before prompt.
        QTest::newRow("missing fields are appended")
            << R"({"hotkey":"x","extra":{}})"
            << R"({"hotkey":"h","extra":{},"name":"b","prompt":"q"})"
            << "b"
            << "h"
            << "q";
        // A number, a null and an array are each replaced in place by the given text. The next row
        // has such values too, but leaves them because no text is given.
        QTest::newRow("fields that are not text become text")
            << R"({"name":7,"hotkey":null,"prompt":["p"]})"
            << R"({"name":"b","hotkey":"h","prompt":"q"})"
            << "b"
            << "h"
            << "q";
        // "-": the field is given as none and stays as it is, or missing.
        QTest::newRow("fields given as none stay") << R"({"name":7,"hotkey":null,"x":1})"
                                                   << R"({"name":7,"hotkey":null,"x":1})"
                                                   << "-"
                                                   << "-"
                                                   << "-";
        // Only the hotkey changes, from an object to text. The prompt stays an array, and no name
        // member is added for the field given as none.
        QTest::newRow("one field set, the others none") << R"({"prompt":["p"],"hotkey":{}})"
                                                        << R"({"prompt":["p"],"hotkey":"h"})"
                                                        << "-"
                                                        << "h"
                                                        << "-";
    }
    void set_fields_keeps_other_members_in_place() {
        QFETCH(QString, record);
        QFETCH(QString, updated);
        QFETCH(QString, name);
        QFETCH(QString, hotkey);
        QFETCH(QString, prompt);
        // An empty column would be a text to set, so "none" needs a marker of its own: "-" becomes
        // an empty optional.
        const auto field = [](const QString& value) {
            return value == "-" ? std::nullopt : std::optional<std::string>(value.toStdString());
        };
        // Written without spaces, exactly as dump() prints it, so it can serve both as input and
        // as the expected text. It shows that setting fields of record 0 leaves record 1 alone.
        const std::string neighbour = R"({"name":"a","keep":2})";
        ConfigDocument doc = doc_with("[" + record.toStdString() + "," + neighbour + "]");
        doc.set_fields(0, field(name), field(hotkey), field(prompt));
        QCOMPARE(QString::fromStdString(json_of(doc)["modes"][0].dump()), updated);
        QCOMPARE(json_of(doc)["modes"][1].dump(), neighbour);
    }

    // Elements are addressed by place in the array, and places count elements that are no records,
    // such as "text".
    void remove_at_takes_that_element_alone_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("left");
        // The records at 0 and 3 are both named "a"; removal by name could take the wrong one,
        // while removal by place takes the one with x.
        QTest::newRow("a record whose name another shares")
            << 3 << R"([{"name":"a"},"text",{"hotkey":"1"},{"name":7}])";
        QTest::newRow("the first of two with one name")
            << 0 << R"(["text",{"hotkey":"1"},{"name":"a","x":1},{"name":7}])";
        QTest::newRow("a record without a name")
            << 2 << R"([{"name":"a"},"text",{"name":"a","x":1},{"name":7}])";
    }
    void remove_at_takes_that_element_alone() {
        QFETCH(int, index);
        QFETCH(QString, left);
        ConfigDocument doc = doc_with(
            R"([{"name": "a"}, "text", {"hotkey": "1"}, {"name": "a", "x": 1}, {"name": 7}])");
        doc.remove(std::size_t(index));
        QCOMPARE(QString::fromStdString(json_of(doc)["modes"].dump()), left);
    }

    // "before" is a place in the list as it was before the move, while "position" is where the
    // record stands afterwards. The two differ by one when a record moves down.
    void move_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("order");
        QTest::newRow("up one") << 2 << 1 << 1 << "acbde";
        QTest::newRow("to the front") << 4 << 0 << 0 << "eabcd";
        // b goes before d, which stands at 3. Taking b out shifts d to 2, so b lands at 3 - 1 = 2.
        QTest::newRow("down one") << 1 << 3 << 2 << "acbde";
        // A "before" equal to the number of records, here 5, means the end; the record lands at 5
        // - 1 = 4.
        QTest::newRow("to the end") << 0 << 5 << 4 << "bcdea";
        QTest::newRow("before itself") << 2 << 2 << 2 << "abcde";
        // Going before the next record changes nothing, just like going before itself: both report
        // the old place, 2.
        QTest::newRow("before the next") << 2 << 3 << 2 << "abcde";
    }
    void move() {
        QFETCH(int, from);
        QFETCH(int, before);
        QFETCH(int, position);
        QFETCH(QString, order);
        ConfigDocument doc = doc_with(R"([{"name": "a", "x": [1]}, {"name": "b"}, {"name": "c"},
                               {"name": "d"}, {"name": "e"}])");
        QCOMPARE(doc.move(std::size_t(from), std::size_t(before)), std::size_t(position));
        QString names;
        // The array is copied into a local, so the loop does not depend on how long the result of
        // json_of lives.
        const Json modes = json_of(doc)["modes"];
        for (const Json& record : modes)
            names += QString::fromStdString(record["name"].get<std::string>());
        QCOMPARE(names, order);
        // The whole record moves, members it alone has included.
        QCOMPARE(json_of(doc)["modes"][std::size_t(order.indexOf('a'))].dump(),
                 std::string(R"({"name":"a","x":[1]})"));
    }

    // How texts name a record: by its name where that is text and not empty, else by its place,
    // spelled as the warnings spell it.
    void record_labels_data() {
        // Indexes count from 0 and labels from 1, so an unnamed record at index 3 is "Mode 4".
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::newRow("a name") << 0 << "Terminal";
        QTest::newRow("an escaped name, decoded") << 1 << QString::fromUtf8("\xc3\xbc ber");
        // A blank is not trimmed away before the test for emptiness, so it stands as a name.
        QTest::newRow("white space is a name") << 2 << " ";
        QTest::newRow("an empty name") << 3 << "Mode 4";
        QTest::newRow("no name") << 4 << "Mode 5";
        QTest::newRow("a name that is not text") << 5 << "Mode 6";
        // Index 6 holds the bare string "Terminal". It is no record with a name, so its place is
        // used and not its text.
        QTest::newRow("no record") << 6 << "Mode 7";
        // The list has seven elements. An index beyond them still gives a label made from the
        // place alone.
        QTest::newRow("past the end") << 99 << "Mode 100";
    }
    void record_labels() {
        QFETCH(int, index);
        QFETCH(QString, label);
        const ConfigDocument doc = doc_with(R"([{"name": "Terminal"}, {"name": "\u00fc ber"},
            {"name": " "}, {"name": ""}, {"hotkey": "h"}, {"name": ["x"]}, "Terminal"])");
        const auto at = static_cast<std::size_t>(index);
        QCOMPARE(QString::fromStdString(hotkeys::record_label(doc, at)), label);
        // The place label depends only on the index, so it is checked for each row, also for those
        // whose record has a name.
        QCOMPARE(hotkeys::place_label(at), "Mode " + std::to_string(index + 1));
    }

    void problems_name_each_record_and_its_fault() {
        // The prompt that is a number and the name that is a single blank are there to raise no
        // problem: Modes 7 and 11 are absent from the expected list.
        const ConfigDocument doc = doc_with(R"([
            {"name": "ok", "hotkey": "h"},
            "text",
            {"hotkey": "h"},
            {"name": 3, "hotkey": null},
            {"name": "", "hotkey": "h"},
            {"name": "ok", "hotkey": "h"},
            {"name": "fine", "hotkey": "x", "prompt": 5},
            {"name": "\u00fcber", "hotkey": "h"},
            {"name": "über"},
            {"name": "ok", "hotkey": "h"},
            {"name": "\u0020", "hotkey": "h"}
        ])");
        std::vector<std::string> problems;
        for (const auto& problem : ModeRules::record_problems(doc))
            problems.push_back(ModeRules::describe(problem));
        // Problems come in the order of the records, and one record can have several, as Mode 4
        // does. A repeat names the first holder of the name: Mode 10 points to Mode 1, not to the
        // nearer Mode 6.
        const std::vector<std::string> expected = {
            "Mode 2: is a string, not an object",
            "Mode 3: has no name",
            "Mode 4: its name is not text",
            "Mode 4: its hotkey is not text",
            "Mode 5: its name is empty",
            "Mode 6: its name \"ok\" is also the name of Mode 1",
            // A record's own faults come before its repeated name; a name escaped in one record
            // and not in another is the same name.
            "Mode 9: has no hotkey",
            "Mode 9: its name \"über\" is also the name of Mode 8",
            "Mode 10: its name \"ok\" is also the name of Mode 1",
        };
        QCOMPARE(problems, expected);
        // The listing's faults, whose repeated names come from the marks, are the same.
        problems.clear();
        for (const auto& problem : ModeRules::listing_of(doc).problems)
            problems.push_back(ModeRules::describe(problem));
        QCOMPARE(problems, expected);
        // An empty list and a document with no list at all both give no problems.
        QVERIFY(ModeRules::record_problems(doc_with("[]")).empty());
        QVERIFY(ModeRules::record_problems(document_of("{}")).empty());
    }

    // In a long list, a name repeated far from its first record names that record, as in a short
    // list, and records whose names are unique are named by nothing; the listing agrees.
    void problems_find_repeated_names_across_a_long_list() {
        const int count = 40000;
        std::string modes = "[";
        for (int i = 0; i < count; ++i) {
            std::string name = "mode " + std::to_string(i);
            // Indexes 20001 and 39999 are Modes 20002 and 40000, and "mode 3" first stands at
            // index 3, which is Mode 4.
            if (i == 39999 || i == 20001)
                name = "mode 3"; // repeats an early one, from two other parts
            // The doubled backslash leaves an escape in the JSON text, so the names match only
            // when they are compared decoded.
            if (i == 30000)
                name = "\\u006dode 7"; // "mode 7", spelled with an escape
            // Puts a fault of another kind between two repeated names, which shows that the
            // problems are merged in record order.
            if (i == 24000)
                name = "";
            modes += (i > 0 ? ", " : "") + std::string("{\"name\": \"") + name +
                     "\", \"hotkey\": \"f1\"}";
        }
        const ConfigDocument doc = doc_with(modes + "]");
        std::vector<std::string> problems;
        for (const auto& problem : ModeRules::record_problems(doc))
            problems.push_back(ModeRules::describe(problem));
        // The last entry points to Mode 4 and not to Mode 20002, so the first holder must be found
        // even when a later repeat lies closer.
        const std::vector<std::string> expected = {
            "Mode 20002: its name \"mode 3\" is also the name of Mode 4",
            "Mode 24001: its name is empty",
            "Mode 30001: its name \"mode 7\" is also the name of Mode 8",
            "Mode 40000: its name \"mode 3\" is also the name of Mode 4",
        };
        QCOMPARE(problems, expected);
        // The vector is reused for the listing, so the first results must go before the second set
        // is added.
        problems.clear();
        for (const auto& problem : ModeRules::listing_of(doc).problems)
            problems.push_back(ModeRules::describe(problem));
        QCOMPARE(problems, expected);
    }
};

// No application object is created: these tests only call functions on text and documents and need
// no event loop.
QTEST_APPLESS_MAIN(TestModeList)
#include "test_mode_list.moc"
