// Mode operations on the document and the prompt's white space rule.
#include "mode_list.h"
#include "prompt_trim.h"

#include <QtTest>

using hotkeys::Json;
using hotkeys::ModeList;

namespace {

Json doc_with(const char* modes) {
    return Json::parse(std::string("{\"modes\": ") + modes + "}");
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
        QTest::newRow("only white space") << " \t\n\r\v\f "
                                          << "";
        QTest::newRow("blank lines around") << "\n\n  Hello world.  \n\n"
                                            << "Hello world.";
        QTest::newRow("inner breaks stay") << "\nline 1\n\n  line 2\t\n"
                                           << "line 1\n\n  line 2";
        QTest::newRow("separators 1C-1F") << QString::fromUtf16(u"\x1c\x1d"
                                                                "a\x1e\x1f")
                                          << "a";
        QTest::newRow("unicode spaces")
            << QString::fromUtf16(u"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f"
                                  u"\u3000x\u3000\u00a0")
            << "x";
        QTest::newRow("zero width space and BOM stay")
            << QString::fromUtf16(u"\u200bx\ufeff") << QString::fromUtf16(u"\u200bx\ufeff");
        QTest::newRow("mongolian vowel separator stays")
            << QString::fromUtf16(u"\u180ey\u180e") << QString::fromUtf16(u"\u180ey\u180e");
        QTest::newRow("inner unicode space stays")
            << QString::fromUtf16(u" a\u00a0b ") << QString::fromUtf16(u"a\u00a0b");
        QTest::newRow("emoji kept")
            << QString::fromUtf16(u"  \U0001F680 ") << QString::fromUtf16(u"\U0001F680");
    }
    void trim_prompt() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(hotkeys::trim_prompt(input), expected);
    }

    void new_records_have_three_members_in_order() {
        const Json record = ModeList::make_mode("n", "h", "p");
        QCOMPARE(record.dump(), std::string(R"({"name":"n","hotkey":"h","prompt":"p"})"));
    }

    void find_matches_exact_name_first_record() {
        const Json doc =
            doc_with(R"([1, {"name": "A"}, {"name": "a"}, {"name": "a "}, {"name": "a"}])");
        QCOMPARE(ModeList::find(doc, "a"), std::optional<std::size_t>(2));
        QCOMPARE(ModeList::find(doc, "A"), std::optional<std::size_t>(1));
        QCOMPARE(ModeList::find(doc, "a "), std::optional<std::size_t>(3));
        QCOMPARE(ModeList::find(doc, "b"), std::nullopt);
        QCOMPARE(ModeList::find(Json::parse("{}"), "a"), std::nullopt);
    }

    void records_without_text_name_are_found_under_empty_name() {
        const Json doc = doc_with(R"(["x", {"hotkey": "h"}, {"name": 5}, {"name": ""}])");
        QCOMPARE(ModeList::find(doc, ""), std::optional<std::size_t>(1));
        QVERIFY(ModeList::name_in_use(doc, "", 1));
        QVERIFY(ModeList::name_of(doc["modes"][2]).empty());
    }

    void name_in_use_skips_the_excepted_record() {
        const Json doc = doc_with(R"([{"name": "a"}, {"name": "b"}])");
        QVERIFY(ModeList::name_in_use(doc, "a"));
        QVERIFY(!ModeList::name_in_use(doc, "a", 0));
        QVERIFY(ModeList::name_in_use(doc, "b", 0));
        QVERIFY(!ModeList::name_in_use(doc, "c"));
    }

    void append_creates_modes_at_the_end() {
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

    void replace_first_replaces_only_the_first_match_in_place() {
        Json doc =
            doc_with(R"([{"name": "x"}, {"name": "a", "extra": 1}, {"name": "a", "keep": 2}])");
        QVERIFY(ModeList::replace_first(doc, "a", ModeList::make_mode("b", "h", "p")));
        QCOMPARE(
            doc["modes"].dump(),
            std::string(
                R"([{"name":"x"},{"name":"b","hotkey":"h","prompt":"p"},{"name":"a","keep":2}])"));
        QVERIFY(!ModeList::replace_first(doc, "zzz", ModeList::make_mode("z", "", "")));
        QCOMPARE(doc["modes"].size(), std::size_t(3));
    }

    void remove_all_removes_every_match_and_keeps_order() {
        Json doc = doc_with(
            R"([{"name": "a"}, "text", {"name": "b"}, {"name": "a", "x": 1}, {"name": "c"}])");
        QCOMPARE(ModeList::remove_all(doc, "a"), std::size_t(2));
        QCOMPARE(doc["modes"].dump(), std::string(R"(["text",{"name":"b"},{"name":"c"}])"));
        QCOMPARE(ModeList::remove_all(doc, "missing"), std::size_t(0));
        QCOMPARE(doc["modes"].size(), std::size_t(3));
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
        const auto problems = ModeList::problems(doc);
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

QTEST_APPLESS_MAIN(TestModeList)
#include "test_mode_list.moc"
