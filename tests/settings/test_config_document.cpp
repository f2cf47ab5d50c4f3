// The settings as the file's own text: what a save writes of a file read and edited, for values
// that a generic document could not hold as well as for plain ones. The expected forms are
// Python's json.dumps(json.loads(text), indent=2), but for numbers beyond a double's range.
#include "documents.h"
#include "settings/config_document.h"
#include "sync/document_merge.h"

#include <QtTest>

using hotkeys::ConfigDocument;
using test_support::document_of;
using Field = ConfigDocument::Field;

namespace {

QByteArray bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

} // namespace

class TestConfigDocument : public QObject {
    Q_OBJECT

private slots:
    // A file read and written again without edits.
    void untouched_files_are_written_as_python_writes_them_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");
        const char* const written_form = R"({
  "api_key": "k",
  "modes": [
    {
      "name": "a",
      "hotkey": "ctrl+a",
      "prompt": "p\n\u00e9"
    },
    7
  ]
})";
        QTest::newRow("already in the written form")
            << QByteArray(written_form) << QByteArray(written_form);
        QTest::newRow("not in the written form")
            << QByteArray(
                   R"({"api_key":"s\/\u00E9cr)"
                   "\xc3\xa9"
                   R"(t","modes":[{"name":"a","hotkey":"ctrl+a","prompt":"x\ty\u2028","n":1E2,"m":-0,"e":[ ],"o":{ }}]})")
            << QByteArray(R"({
  "api_key": "s/\u00e9cr\u00e9t",
  "modes": [
    {
      "name": "a",
      "hotkey": "ctrl+a",
      "prompt": "x\ty\u2028",
      "n": 100.0,
      "m": 0,
      "e": [],
      "o": {}
    }
  ]
})");
        QTest::newRow("big integers")
            << QByteArray(
                   R"({"api_key": "", "limit": 18446744073709551616, "modes": [{"name": "a", "hotkey": "h", "count": -123456789012345678901234567890}]})")
            << QByteArray(R"({
  "api_key": "",
  "limit": 18446744073709551616,
  "modes": [
    {
      "name": "a",
      "hotkey": "h",
      "count": -123456789012345678901234567890
    }
  ]
})");
        QTest::newRow("NaN and the infinities")
            << QByteArray(
                   R"({"modes": [{"name": "a", "hotkey": "h", "t": NaN, "u": [Infinity, -Infinity]}]})")
            << QByteArray(R"({
  "modes": [
    {
      "name": "a",
      "hotkey": "h",
      "t": NaN,
      "u": [
        Infinity,
        -Infinity
      ]
    }
  ]
})");
        // Python would write Infinity for the first two, which other readers refuse.
        QTest::newRow("numbers beyond a double's range")
            << QByteArray(R"({"x": 1e400, "y": [-2.5E+999, 1e-400]})") << QByteArray(R"({
  "x": 1e400,
  "y": [
    -2.5E+999,
    0.0
  ]
})");
        QTest::newRow("lone surrogates")
            << QByteArray(
                   R"({"api_key": "\ud800", "modes": [{"name": "\uDd1e\uD834", "hotkey": "h\udbff"}]})")
            << QByteArray(R"({
  "api_key": "\ud800",
  "modes": [
    {
      "name": "\udd1e\ud834",
      "hotkey": "h\udbff"
    }
  ]
})");
        QTest::newRow("members repeated at every depth")
            << QByteArray(
                   R"({"a": 1, "modes": [{"name": "old"}], "b": {"k": 1, "k": {"z": 1, "z": 2}}, "modes": [{"name": "x", "hotkey": "h", "name": "y"}], "\u0061": 2})")
            << QByteArray(R"({
  "a": 2,
  "modes": [
    {
      "name": "y",
      "hotkey": "h"
    }
  ],
  "b": {
    "k": {
      "z": 2
    }
  }
})");
    }
    void untouched_files_are_written_as_python_writes_them() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        ConfigDocument doc = document_of(file.toStdString());
        QCOMPARE(bytes(doc.source()), file);
        QCOMPARE(bytes(doc.write()), written);
        // The written form is stable, and taking it as the document's text changes nothing.
        doc.adopt(doc.write());
        QCOMPARE(bytes(doc.source()), written);
        QCOMPARE(bytes(doc.write()), written);
    }

    // The fields the list and the form show are decoded from the text; a lone surrogate is kept
    // in the decoded text as its own code point, so that it is written back as it was.
    void fields_are_decoded_when_asked() {
        const ConfigDocument doc =
            document_of("{\"modes\": [{\"name\": \"a\\\"\\u00e9\\ud83d\\ude80\", \"hotkey\": 5, "
                        "\"prompt\": \"\\ud800\"}, [], {\"name\": \"b\", \"name\": \"c\"}]}");
        QCOMPARE(doc.size(), std::size_t(3));
        QVERIFY(doc.is_record(0));
        QVERIFY(!doc.is_record(1));
        QCOMPARE(doc.kind_of(1), std::string("an array"));
        QCOMPARE(doc.field_text(0, Field::Name),
                 std::optional<std::string>("a\"\xc3\xa9\xf0\x9f\x9a\x80"));
        QVERIFY(doc.has_field(0, Field::Hotkey));
        QVERIFY(!doc.has_text(0, Field::Hotkey));
        QCOMPARE(doc.field_text(0, Field::Hotkey), std::nullopt);
        QCOMPARE(doc.field_text(0, Field::Prompt), std::optional<std::string>("\xed\xa0\x80"));
        QCOMPARE(doc.field_text(2, Field::Name), std::optional<std::string>("c"));
        QVERIFY(!doc.has_field(2, Field::Prompt));
    }

    // Edits rewrite only the records they touch; every other value of those records keeps its
    // text, and the records around them are written from theirs.
    void edits_keep_what_they_do_not_change() {
        ConfigDocument doc = document_of(
            R"({"api_key": NaN, "modes": [)"
            R"({"name": "a", "hotkey": 5, "n": 123456789012345678901234567890, "x": NaN, "name": "a2", "s": "\ud800"},)"
            R"( 1e400,)"
            R"( {"name": "\uDd1e\uD834", "hotkey": "h", "big": -1E999}]})");
        // Renamed: the hotkey that is no text stays, and so does everything else.
        doc.set_fields(0, "b", std::nullopt, std::nullopt);
        // The form gives back a name it did not change as its own decoded text.
        doc.set_fields(2, doc.field_text(2, Field::Name), "ctrl+h", "new prompt");
        doc.append("c", "", "p");
        QCOMPARE(bytes(doc.write()), QByteArray(R"({
  "api_key": NaN,
  "modes": [
    {
      "name": "b",
      "hotkey": 5,
      "n": 123456789012345678901234567890,
      "x": NaN,
      "s": "\ud800"
    },
    1e400,
    {
      "name": "\udd1e\ud834",
      "hotkey": "ctrl+h",
      "big": -1E999,
      "prompt": "new prompt"
    },
    {
      "name": "c",
      "hotkey": "",
      "prompt": "p"
    }
  ]
})"));
        // Moves and removals take whole elements, edited or not.
        QCOMPARE(doc.move(3, 0), std::size_t(0));
        doc.remove(2);
        doc.remove(1);
        QCOMPARE(
            bytes(doc.write("\r\n")),
            QByteArray("{\r\n  \"api_key\": NaN,\r\n  \"modes\": [\r\n    {\r\n      \"name\": "
                       "\"c\",\r\n      \"hotkey\": \"\",\r\n      \"prompt\": \"p\"\r\n    },"
                       "\r\n    {\r\n      \"name\": \"\\udd1e\\ud834\",\r\n      \"hotkey\": "
                       "\"ctrl+h\",\r\n      \"big\": -1E999,\r\n      \"prompt\": \"new "
                       "prompt\"\r\n    }\r\n  ]\r\n}"));
    }

    // What the index takes from a file: the elements of the last `modes` (none where it is no
    // list), each record's fields by their decoded names with the last value, and nothing from
    // objects nested deeper, nor from other members.
    void the_index_takes_the_records_of_the_last_modes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expected"); // each element: name|hotkey, "-" for none
        QTest::newRow("names spelled with escapes, repeated fields")
            << QByteArray(R"({"modes": [{"n\u0061me": "a", "hotkey": "h", "name": "b"}]})")
            << QStringList{"b|h"};
        QTest::newRow("fields of nested objects are not the record's")
            << QByteArray(R"({"modes": [{"o": {"name": "x", "hotkey": "y"}, "hotkey": "h"},)"
                          R"( [{"name": "in a list"}], "text"]})")
            << QStringList{"-|h", "not a record", "not a record"};
        QTest::newRow("a later modes list replaces an earlier one")
            << QByteArray(R"({"modes": [{"name": "old"}], "x": {"modes": [{"name": "inner"}]},)"
                          R"( "modes": [{"name": "new", "hotkey": "k"}]})")
            << QStringList{"new|k"};
        QTest::newRow("other members' lists are not modes")
            << QByteArray(R"({"recent": [{"name": "r"}], "modes": [], "more": [{"name": "m"}]})")
            << QStringList{};
        QTest::newRow("after a byte order mark")
            << QByteArray("\xEF\xBB\xBF{\"modes\": [{\"name\": \"a\", \"hotkey\": \"f1\"}, 7]}")
            << QStringList{"a|f1", "not a record"};
    }
    void the_index_takes_the_records_of_the_last_modes() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        ConfigDocument::Fault fault;
        const auto doc = ConfigDocument::read(file.toStdString(), fault);
        QVERIFY2(doc.has_value(), fault.message.c_str());
        QStringList found;
        for (std::size_t i = 0; i < doc->size(); ++i) {
            if (!doc->is_record(i)) {
                found += "not a record";
                continue;
            }
            const auto text = [&](ConfigDocument::Field field) {
                const auto value = doc->field_text(i, field);
                return value ? QString::fromStdString(*value) : QString("-");
            };
            found += text(Field::Name) + "|" + text(Field::Hotkey);
            // An element's place is where its text stands in the file.
            QCOMPARE(file.at(static_cast<int>(doc->element_offset(i))), '{');
        }
        QCOMPARE(found, expected);
    }

    // Copies share the index of `modes` until one changes: each edit changes its own document
    // alone, whichever of the two it is made on.
    void copies_change_apart_data() {
        QTest::addColumn<int>("edit");
        QTest::newRow("append") << 0;
        QTest::newRow("set fields") << 1;
        QTest::newRow("remove") << 2;
        QTest::newRow("move down") << 3;
        QTest::newRow("move up") << 4;
    }
    void copies_change_apart() {
        QFETCH(int, edit);
        const auto change = [edit](ConfigDocument& doc) {
            switch (edit) {
            case 0:
                doc.append("d", "f4", "p");
                break;
            case 1:
                doc.set_fields(1, std::string("B"), std::nullopt, std::nullopt);
                break;
            case 2:
                doc.remove(0);
                break;
            case 3:
                doc.move(0, 3);
                break;
            default:
                doc.move(2, 0);
                break;
            }
        };
        const ConfigDocument original = document_of(
            R"({"modes": [{"name": "a", "hotkey": "f1"}, {"name": "b", "hotkey": "f2"}, )"
            R"({"name": "c", "hotkey": "f3"}]})");
        const std::string as_read = original.write();
        for (const bool on_copy : {false, true}) {
            ConfigDocument first = original;
            ConfigDocument second = first;
            change(on_copy ? second : first);
            const ConfigDocument& changed = on_copy ? second : first;
            const ConfigDocument& kept = on_copy ? first : second;
            QVERIFY(changed.write() != as_read);
            QCOMPARE(kept.write(), as_read);
            QCOMPARE(original.write(), as_read);
            // The kept one reads its fields as before.
            QCOMPARE(kept.size(), std::size_t(3));
            QCOMPARE(kept.field_text(1, ConfigDocument::Field::Name),
                     std::optional<std::string>("b"));
        }
    }

    void a_document_without_modes_gets_them_at_its_end() {
        ConfigDocument doc = document_of(R"({"api_key": "k", "other": [1e400]})");
        QCOMPARE(doc.size(), std::size_t(0));
        doc.append("n", "h", "p");
        QCOMPARE(bytes(doc.write()), QByteArray(R"({
  "api_key": "k",
  "other": [
    1e400
  ],
  "modes": [
    {
      "name": "n",
      "hotkey": "h",
      "prompt": "p"
    }
  ]
})"));
    }

    // Another program's values that a generic document could not hold survive the merge of a
    // save, and so do the window's.
    void a_merge_keeps_both_sides_values() {
        const ConfigDocument base =
            document_of(R"({"modes": [{"name": "a", "hotkey": "h", "n": 1e400}]})");
        ConfigDocument window = document_of(base.source());
        window.append("w", "x", "");
        const ConfigDocument file =
            document_of(R"({"limit": NaN, "modes": [{"name": "a", "hotkey": "h", "n": 1e400}]})");
        const auto merged = hotkeys::DocumentMerge::merge(base, window, file);
        QVERIFY(!merged.conflict());
        QCOMPARE(bytes(test_support::without_cr(merged.written)), QByteArray(R"({
  "limit": NaN,
  "modes": [
    {
      "name": "a",
      "hotkey": "h",
      "n": 1e400
    },
    {
      "name": "w",
      "hotkey": "x",
      "prompt": ""
    }
  ]
})"));
    }

    // What is not settings is refused with its place; the text is left to the caller.
    void shapes_other_than_settings_are_refused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("message");
        QTest::newRow("an array") << QByteArray(" [1]") << 1
                                  << "the settings must be one object in braces { }, but the file "
                                     "holds an array";
        QTest::newRow("NaN at the top") << QByteArray("NaN") << 0
                                        << "the settings must be one object in braces { }, but "
                                           "the file holds a number";
        QTest::newRow("modes not a list, the last of two")
            << QByteArray(R"({"modes": [], "modes": Infinity})") << 23
            << "\"modes\" must be a list in brackets [ ], but it is a number";
    }
    void shapes_other_than_settings_are_refused() {
        QFETCH(QByteArray, file);
        QFETCH(int, offset);
        QFETCH(QString, message);
        std::string text = file.toStdString();
        ConfigDocument::Fault fault;
        QVERIFY(!ConfigDocument::read(std::move(text), fault));
        QCOMPARE(QString::fromStdString(fault.message), message);
        QCOMPARE(int(fault.offset), offset);
        QCOMPARE(bytes(text), file);
    }
};

QTEST_APPLESS_MAIN(TestConfigDocument)
#include "test_config_document.moc"
