// Mode operations on the document and the prompt's white space rule.
#include "hotkey_conflicts.h"
#include "mode_list.h"
#include "prompt_trim.h"

#include <QtTest>

using hotkeys::Json;
using hotkeys::ModeList;

namespace {

// `modes` is pasted in as JSON text, so a test can give records of the wrong kind: doc_with("[1]")
// holds a number where a mode belongs.
Json doc_with(const char* modes) {
    return Json::parse(std::string("{\"modes\": ") + modes + "}");
}

} // namespace

// The operations address a record by its index in "modes", counting from 0 and including records
// that are not objects. Only the texts from problems() count from 1.
class TestModeList : public QObject {
    Q_OBJECT

private slots:
    void trim_prompt_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only white space") << " \t\n\r\v\f "
                                          << "";
        QTest::newRow("blank lines around") << "\n\n  Hello world.  \n\n"
                                            << "Hello world.";
        QTest::newRow("inner breaks stay") << "\nline 1\n\n  line 2\t\n"
                                           << "line 1\n\n  line 2";
        // The literal is split before the "a" because \x takes every hex digit that follows, and
        // \x1da would be one character. QString::trimmed() leaves these four control characters in
        // place, so it could not replace trim_prompt.
        QTest::newRow("separators 1C-1F") << QString::fromUtf16(u"\x1c\x1d"
                                                                "a\x1e\x1f")
                                          << "a";
        // U+2000 and U+200A are the two ends of a run of space characters. U+0085 and the line and
        // paragraph separators count as white space too.
        QTest::newRow("unicode spaces")
            << QString::fromUtf16(u"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f"
                                  u"\u3000x\u3000\u00a0")
            << "x";
        // U+200B comes right after U+200A, so a range one too wide would fail here.
        QTest::newRow("zero width space and BOM stay")
            << QString::fromUtf16(u"\u200bx\ufeff") << QString::fromUtf16(u"\u200bx\ufeff");
        // Unicode classes U+180E as a format character, not as white space.
        QTest::newRow("mongolian vowel separator stays")
            << QString::fromUtf16(u"\u180ey\u180e") << QString::fromUtf16(u"\u180ey\u180e");
        QTest::newRow("inner unicode space stays")
            << QString::fromUtf16(u" a\u00a0b ") << QString::fromUtf16(u"a\u00a0b");
        // The emoji takes two UTF-16 units, and both must survive the trimming.
        QTest::newRow("emoji kept")
            << QString::fromUtf16(u"  \U0001F680 ") << QString::fromUtf16(u"\U0001F680");
    }
    void trim_prompt() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(hotkeys::trim_prompt(input), expected);
    }

    void hotkeys_compare_in_one_form_data() {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("normalized");
        // The parts are split at the plus signs, put in lower case and sorted, so that Ctrl+Alt+T
        // and alt+ctrl+t compare equal.
        QTest::newRow("parts in order, lower case") << "Ctrl+Alt+T"
                                                    << "alt+ctrl+t";
        // The sorting is by text alone: "k" lands between two modifiers rather than after them.
        QTest::newRow("white space around the parts") << " ctrl +\tShift+ \nK "
                                                      << "ctrl+k+shift";
        QTest::newRow("white space inside a part stays") << "Page Up+ctrl"
                                                         << "ctrl+page up";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << " \t "
                               << "";
        // Lower case and white space go beyond ASCII: the accented letter is lowered, and the
        // ideographic space after CTRL is dropped. The letter sorts after "ctrl".
        QTest::newRow("beyond ASCII") << QString::fromUtf8("\xc3\x84 + CTRL\xe3\x80\x80")
                                      << QString::fromUtf8("ctrl+\xc3\xa4");
    }
    void hotkeys_compare_in_one_form() {
        QFETCH(QString, hotkey);
        QFETCH(QString, normalized);
        QCOMPARE(QString::fromStdString(hotkeys::HotkeyConflicts::normalize(hotkey.toStdString())),
                 normalized);
    }

    void new_records_have_three_members_in_order() {
        const Json record = ModeList::make_mode("n", "h", "p");
        // Compared as text, because the order of the members is part of what is checked.
        QCOMPARE(record.dump(), std::string(R"({"name":"n","hotkey":"h","prompt":"p"})"));
    }

    void name_in_use_matches_exact_text_names_and_skips_the_excepted_record() {
        // By index: 0 is a number, 1 is "A", 2 is "a", 3 is "a " with a space, 4 has no name, and
        // 5 has a number as its name.
        const Json doc = doc_with(
            R"([1, {"name": "A"}, {"name": "a"}, {"name": "a "}, {"hotkey": "h"}, {"name": 5}])");
        QVERIFY(ModeList::name_in_use(doc, "a"));
        // With record 2 left out, neither "A" nor "a " matches, so case and trailing spaces count.
        QVERIFY(!ModeList::name_in_use(doc, "a", 2));
        // The exception covers record 2 only, and "a " is record 3.
        QVERIFY(ModeList::name_in_use(doc, "a ", 2));
        QVERIFY(!ModeList::name_in_use(doc, "b"));
        // Records without a text name have no name to clash with.
        QVERIFY(!ModeList::name_in_use(doc, ""));
        QVERIFY(!ModeList::name_in_use(doc, "5"));
        QVERIFY(!ModeList::name_in_use(Json::parse("{}"), "a"));
        QVERIFY(ModeList::name_of(doc["modes"][5]).empty());
    }

    void append_creates_modes_at_the_end() {
        // No "modes" yet: the first append adds it after the members already there, which keep
        // their order.
        Json doc = Json::parse(R"({"api_key": "k", "other": 1})");
        ModeList::append(doc, ModeList::make_mode("n", "h", "p"));
        QCOMPARE(
            doc.dump(),
            std::string(
                R"({"api_key":"k","other":1,"modes":[{"name":"n","hotkey":"h","prompt":"p"}]})"));
        ModeList::append(doc, ModeList::make_mode("m", "", ""));
        QCOMPARE(doc["modes"].size(), std::size_t(2));
        QCOMPARE(doc["modes"][1]["name"], Json("m"));
    }

    void replace_at_replaces_that_record_only() {
        Json doc = doc_with(R"([{"name": "a", "extra": 1}, {"name": "a", "keep": 2}])");
        // Both records are named "a", so only the index can tell them apart. The new record takes
        // the old one's place whole: "keep" is gone, not merged in.
        ModeList::replace_at(doc, 1, ModeList::make_mode("b", "h", "p"));
        QCOMPARE(doc["modes"].dump(),
                 std::string(R"([{"name":"a","extra":1},{"name":"b","hotkey":"h","prompt":"p"}])"));
    }

    void remove_with_name_of_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("left");
        // Index 3 is named "a", and so is index 0: both go, and the result is 2.
        QTest::newRow("a text name takes every record that bears it")
            << 3 << R"(["text",{"hotkey":"1"},{"name":7},{"hotkey":"2"}])";
        // Records 2 and 5 both lack a name, but that does not make them namesakes, so record 5
        // stays.
        QTest::newRow("a missing name goes alone")
            << 2 << R"([{"name":"a"},"text",{"name":"a","x":1},{"name":7},{"hotkey":"2"}])";
        QTest::newRow("a name that is not text goes alone")
            << 4 << R"([{"name":"a"},"text",{"hotkey":"1"},{"name":"a","x":1},{"hotkey":"2"}])";
    }
    void remove_with_name_of() {
        QFETCH(int, index);
        QFETCH(QString, left);
        Json doc = doc_with(
            R"([{"name": "a"}, "text", {"hotkey": "1"}, {"name": "a", "x": 1}, {"name": 7}, {"hotkey": "2"}])");
        // Taken before the call, as the returned number must equal the drop in size.
        const std::size_t before = doc["modes"].size();
        const std::size_t removed = ModeList::remove_with_name_of(doc, std::size_t(index));
        QCOMPARE(doc["modes"].dump(), left.toStdString());
        QCOMPARE(removed, before - doc["modes"].size());
    }

    void move_data() {
        // `before` is a place in the list as it was before the move, from 0 up to its size;
        // `position` is where the record ends up.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("order");
        QTest::newRow("up one") << 2 << 1 << 1 << "acbde";
        QTest::newRow("to the front") << 4 << 0 << 0 << "eabcd";
        // Taking b out of place 1 shifts the later records up by one, so going before old place 3
        // (d) lands at 2. When moving up nothing shifts, and position equals `before`.
        QTest::newRow("down one") << 1 << 3 << 2 << "acbde";
        // Five records, so 5 stands for the place after the last one.
        QTest::newRow("to the end") << 0 << 5 << 4 << "bcdea";
        // This row and the next both leave the list as it is: a record already stands before
        // itself and before its next neighbour.
        QTest::newRow("before itself") << 2 << 2 << 2 << "abcde";
        QTest::newRow("before the next") << 2 << 3 << 2 << "abcde";
    }
    void move() {
        QFETCH(int, from);
        QFETCH(int, before);
        QFETCH(int, position);
        QFETCH(QString, order);
        Json doc = doc_with(R"([{"name": "a", "x": [1]}, {"name": "b"}, {"name": "c"},
                               {"name": "d"}, {"name": "e"}])");
        // The returned index lets a caller find the record again after the move.
        QCOMPARE(ModeList::move(doc, std::size_t(from), std::size_t(before)),
                 std::size_t(position));
        QString names;
        for (const Json& record : doc["modes"])
            names += QString::fromStdString(record["name"].get<std::string>());
        QCOMPARE(names, order);
        // The whole record moves, members it alone has included.
        QCOMPARE(doc["modes"][std::size_t(order.indexOf('a'))].dump(),
                 std::string(R"({"name":"a","x":[1]})"));
    }

    void problems_name_each_record_and_its_fault() {
        const Json doc = doc_with(R"([
            {"name": "ok", "hotkey": "h"},
            "text",
            {"hotkey": "h"},
            {"name": 3, "hotkey": null},
            {"name": "", "hotkey": "h"},
            {"name": "ok", "hotkey": "h"},
            {"name": "fine", "hotkey": "x", "prompt": 5}
        ])");
        // The last record has a number as its prompt and yet gives no line: prompts are not among
        // the things reported.
        const auto problems = ModeList::problems(doc);
        // In record order, name before hotkey within a record, as mode 4 shows. A record that is
        // not an object gets one line only. Of two equal names the later is reported, pointing
        // back at the first.
        const std::vector<std::string> expected = {
            "Mode 2: is a string, not an object",
            "Mode 3: has no name",
            "Mode 4: its name is not text",
            "Mode 4: its hotkey is not text",
            "Mode 5: its name is empty",
            "Mode 6: its name \"ok\" is also the name of mode 1",
        };
        QCOMPARE(problems, expected);
        QVERIFY(ModeList::problems(doc_with("[]")).empty());
        QVERIFY(ModeList::problems(Json::parse("{}")).empty());
    }
};

// No application object is made: the functions tested here work on plain values and need no event
// loop.
QTEST_APPLESS_MAIN(TestModeList)
#include "test_mode_list.moc"
