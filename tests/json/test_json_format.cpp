// Reading JSON text and writing it back in the file's exact form.
#include "documents.h"
#include "json/json_syntax.h"
#include "json/json_text.h"
#include "json/json_writer.h"
#include "json/utf8_text.h"

#include <QFile>
#include <QtTest>

using hotkeys::Json;
using test_support::read_text;
using test_support::write_json;

namespace {

// The file is opened without QIODevice::Text, so the byte order mark and CRLF fixtures reach the
// reader with their bytes unchanged. A missing file ends the whole run through qFatal: QVERIFY
// could not be used here, as it leaves a failed function with a plain return and this one must
// return a value.
QByteArray read_fixture(const QString& name) {
    QFile file(QStringLiteral(TEST_DATA_DIR "/format/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Nothing is copied, so the array must outlive the view; the callers keep theirs in a local
// variable for that reason. The size is passed along because the text may hold a NUL, at which a
// view built from the pointer alone would end.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

// Qt Test runs each private slot as a test. Where a slot of the same name with "_data" exists, it
// runs first and fills a table, and the test then runs once for each row, fetching its columns by
// name. A column's name and type must therefore match in addColumn and QFETCH.
class TestJsonFormat : public QObject {
    Q_OBJECT

private slots:
    // Each fixture is read and written again; the result must be the expected file byte for
    // byte (the expected files hold the exact written form of the fixtures' content).
    void round_trip_matches_expected_bytes_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown members, escapes, emoji, repeated key, numbers") << "members";
        QTest::newRow("byte order mark and CRLF input") << "bom_crlf";
        QTest::newRow("default document") << "default";
        QTest::newRow("nested empties") << "nested";
        // Decimal numbers of every size, spelled in many ways; expected as Python's json.dumps
        // writes them.
        QTest::newRow("decimal numbers") << "numbers";
    }
    // The row's name picks two files, the input NAME.json and the result NAME.expected, so a new
    // fixture needs both files and a row.
    void round_trip_matches_expected_bytes() {
        QFETCH(QString, name);
        const QByteArray input = read_fixture(name + ".json");
        const QByteArray expected = read_fixture(name + ".expected");

        const auto read = read_text(view(input));
        QVERIFY2(read.ok, read.message.c_str());
        const std::string& written = read.written;
        QCOMPARE(QByteArray::fromStdString(written), expected);

        // The loop variable must be unsigned: where plain char is signed, a byte such as 0xC3 is
        // negative and would pass the comparison.
        for (unsigned char c : written)
            QVERIFY2(c < 0x80, "the written form must be pure ASCII");

        // Writing is stable: what was written reads back to the same bytes, and the JSON library
        // writes what it reads of them the same way.
        const auto again = read_text(written);
        QVERIFY(again.ok);
        QCOMPARE(again.written, written);
        QCOMPARE(write_json(Json::parse(written)), written);
    }

    // The second "a" replaces the value of the first but takes over its place, so "a" is still
    // written before "b". The values are not merged: the 1 is gone and only the later object is
    // left.
    void repeated_key_keeps_first_place_and_last_value() {
        const auto read = read_text(R"({"a": 1, "b": {"x": 1}, "a": {"y": [2]}})");
        QVERIFY(read.ok);
        QCOMPARE(read.written, std::string("{\n  \"a\": {\n    \"y\": [\n      2\n    ]\n  },\n"
                                           "  \"b\": {\n    \"x\": 1\n  }\n}"));
    }

    // The NUL is added as a string of its own because one inside the literal would end it there.
    // The emoji, U+1F680, lies above U+FFFF and is written as a surrogate pair: 0x1F680 - 0x10000
    // = 0xF680, whose upper ten bits 0x3D give d83d and lower ten 0x280 give de80.
    void text_survives_with_every_character() {
        // Characters that need every kind of escape come back unchanged after write and read.
        const std::string text = "\"\\/\b\f\n\r\t" + std::string(1, '\0') +
                                 "\x1f\x7f caf\xc3\xa9 \xe2\x80\xa8 \xef\xbf\xbf \xf0\x9f\x9a\x80";
        Json doc = Json::object();
        doc["s"] = text;
        const std::string written = write_json(doc);
        QCOMPARE(written, std::string("{\n  \"s\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u001f\\u007f "
                                      "caf\\u00e9 \\u2028 \\uffff \\ud83d\\ude80\"\n}"));
        QCOMPARE(read_text(written).written, written);
        // decode_string is given the offset of the opening quote. The first ": " follows the key,
        // at offset 7, so the value's quote is at 9.
        QCOMPARE(hotkeys::JsonText::decode_string(written, written.find(": ") + 2), text);
    }

    // Members keep the order of the input, "modes" before "e", and an empty array stays on one
    // line. No line break follows the last brace.
    void line_breaks_are_the_given_ones() {
        const Json doc = Json::parse(R"({"modes": [{"name": "a"}], "e": []})");
        QCOMPARE(write_json(doc, "\r\n"),
                 std::string("{\r\n  \"modes\": [\r\n    {\r\n      \"name\": \"a\"\r\n    }\r\n"
                             "  ],\r\n  \"e\": []\r\n}"));
    }

    void bad_text_is_refused_with_its_place_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("message_part");
        // The place is where the offending token starts, or one past the end of the text when
        // it ends too early.
        QTest::newRow("missing comma")
            << QByteArray("{\n  \"a\": 1\n  \"b\": 2\n}") << 3 << 3 << "a comma or a closing '}'";
        // Lines and columns count from 1. The fault is placed at the bracket in column 13, not at
        // the comma before it in column 12.
        QTest::newRow("trailing comma") << QByteArray("{\"a\": [1, 2,]}") << 1 << 13 << "']'";
        QTest::newRow("empty file") << QByteArray("") << 1 << 1 << "the file is empty";
        QTest::newRow("truncated") << QByteArray("{\"modes\": [") << 1 << 12 << "the text ends";
        QTest::newRow("two values") << QByteArray("{} {}") << 1 << 4 << "only white space may";
        // The bad byte is the eleventh byte but the ninth character, since each é takes two bytes
        // and counts as one column.
        QTest::newRow("invalid UTF-8 counts columns in characters")
            << QByteArray("{\"\xc3\xa9\xc3\xa9\": \"\xff\"}") << 1 << 9 << "UTF-8";
        QTest::newRow("overlong UTF-8") << QByteArray("\n\n[\"\xc0\xaf\"]") << 3 << 3 << "UTF-8";
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << 1 << 3 << "UTF-8";
        QTest::newRow("raw control character")
            << QByteArray("[\"a\tb\"]") << 1 << 4 << "a tab cannot stand in a string";
        // The length 7 is given because QByteArray would otherwise stop at the NUL, and the row
        // would test a text that ends too early.
        QTest::newRow("raw NUL outside strings") << QByteArray("[1,\0 2]", 7) << 1 << 4 << "NUL";
        QTest::newRow("a word Python does not read") << QByteArray("[nan]") << 1 << 2 << "'nan'";
        QTest::newRow("minus before NaN") << QByteArray("[-NaN]") << 1 << 2 << "'-NaN'";
        // The number must be read as zero for the reader to get as far as the x in column 10;
        // refusing it would put the fault in column 2.
        QTest::newRow("tiny number is zero, not a fault")
            << QByteArray("[1e-400, x]") << 1 << 10 << "a value was expected";
    }
    void bad_text_is_refused_with_its_place() {
        QFETCH(QByteArray, input);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QString, message_part);
        const auto read = read_text(view(input));
        QVERIFY(!read.ok);
        QVERIFY(!read.message.empty());
        // Only a part of the message is compared, so the words around it may change without
        // breaking the row.
        QVERIFY2(QString::fromStdString(read.message).contains(message_part), read.message.c_str());
        QCOMPARE(int(read.line), line);
        QCOMPARE(int(read.column), column);
    }

    // The first byte that Python's UTF-8 decoder refuses (UnicodeDecodeError.start), or -1 for
    // text it reads; behind and before runs of ASCII of every length, so that the check's steps of
    // eight bytes meet each sequence at every alignment and in its tail.
    void the_first_byte_python_refuses_is_found_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::newRow("ASCII") << QByteArray("abc") << -1;
        QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << -1;
        QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << -1;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x9a\x80") << -1;
        QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << -1;
        QTest::newRow("U+D7FF, before the surrogates") << QByteArray("\xed\x9f\xbf") << -1;
        QTest::newRow("U+E000, after them") << QByteArray("\xee\x80\x80") << -1;
        QTest::newRow("U+FFFF") << QByteArray("\xef\xbf\xbf") << -1;
        QTest::newRow("stray continuation byte") << QByteArray("a\x80") << 1;
        QTest::newRow("overlong C0") << QByteArray("\xc0\xaf") << 0;
        QTest::newRow("overlong C1") << QByteArray("\xc1\xbf") << 0;
        // These bytes would give U+07FF, which fits in two bytes; the four-byte row below would
        // likewise give U+FFFF, which fits in three.
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x9f\xbf") << 0;
        QTest::newRow("overlong four bytes") << QByteArray("\xf0\x8f\xbf\xbf") << 0;
        QTest::newRow("high surrogate") << QByteArray("\xed\xa0\x80") << 0;
        QTest::newRow("low surrogate") << QByteArray("\xed\xbf\xbf") << 0;
        QTest::newRow("surrogate pair, each encoded")
            << QByteArray("\xed\xa0\xbd\xed\xb8\x80") << 0;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 0;
        QTest::newRow("lead F5") << QByteArray("\xf5\x80\x80\x80") << 0;
        QTest::newRow("five-byte form") << QByteArray("\xf8\x88\x80\x80\x80") << 0;
        QTest::newRow("FE") << QByteArray("\xfe") << 0;
        QTest::newRow("FF") << QByteArray("\xff") << 0;
        // The offset is where the incomplete character starts, not where its missing byte should
        // have been. The test also puts ASCII behind it, so the sequence is met both at the end of
        // the text and broken off by another character.
        QTest::newRow("cut short") << QByteArray("ab\xe2\x82") << 2;
        QTest::newRow("four bytes cut short") << QByteArray("\xf0\x9f\x9a") << 0;
        QTest::newRow("a lead byte for the third") << QByteArray("\xe2\x82\xc3\xa9") << 0;
        QTest::newRow("after a good character") << QByteArray("\xc3\xa9\xff") << 2;
    }
    void the_first_byte_python_refuses_is_found() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        // Ten lengths in front cover all eight alignments, and nine bytes behind are more than one
        // whole step.
        for (int before = 0; before <= 9; ++before) {
            for (const int after : {0, 9}) {
                const std::string text = std::string(std::size_t(before), 'x') +
                                         bytes.toStdString() + std::string(std::size_t(after), 'y');
                // Without a fault the function returns the size of the text, which is what -1
                // stands for here. Otherwise the offset moves with the padding: "cut short" has
                // offset 2, so behind three bytes of x it is expected at 5.
                const std::size_t expected =
                    offset < 0 ? text.size() : std::size_t(before) + std::size_t(offset);
                QCOMPARE(hotkeys::first_invalid_utf8(text), expected);
            }
        }
    }

    // Values that Python reads and a generic document cannot hold keep their text; every other
    // value is written as Python writes it. The expected forms are Python's json.dumps(indent=2),
    // but for a number beyond a double's range, which Python would write as Infinity.
    void values_keep_what_python_reads_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("written");
        // Each pair is the text read and the text written, as one element of an array. Digits in
        // front of an exponent can push it past 64 bits: 0.00001e-9223372036854775807 is
        // 1e-9223372036854775812, below the smallest 64-bit integer, and must still come out as
        // 0.0. Numbers too large for a double keep their spelling, even the plus sign, while
        // escapes of lone surrogates get lower-case digits.
        const char* const cases[][2] = {
            {"18446744073709551615", "18446744073709551615"},
            {"18446744073709551616", "18446744073709551616"},
            {"-9223372036854775809", "-9223372036854775809"},
            {"123456789012345678901234567890", "123456789012345678901234567890"},
            {"-0", "0"},
            {"1E2", "100.0"},
            {"1e-400", "0.0"},
            {"-1e-400", "-0.0"},
            {"1.5e+9999", "1.5e+9999"},
            {"-1e400", "-1e400"},
            {"100000000000000000000e999", "100000000000000000000e999"},
            // Exponents at the edges of a 64-bit integer, and beyond it.
            {"1e9223372036854775807", "1e9223372036854775807"},
            {"-1e+9223372036854775807", "-1e+9223372036854775807"},
            {"1e9223372036854775808", "1e9223372036854775808"},
            {"1e99999999999999999999999", "1e99999999999999999999999"},
            {"1e-9223372036854775808", "0.0"},
            {"-1e-9223372036854775807", "-0.0"},
            {"1e-99999999999999999999999", "0.0"},
            {"0.00001e-9223372036854775807", "0.0"},
            {"12345.6e-9223372036854775805", "0.0"},
            {"0.0000e9223372036854775807", "0.0"},
            {"NaN", "NaN"},
            {"Infinity", "Infinity"},
            {"-Infinity", "-Infinity"},
            {"\"\\ud800\"", "\"\\ud800\""},
            {"\"\\uDd1e\\uD834\"", "\"\\udd1e\\ud834\""},
            {"\"\\uD834\\uDD1E\"", "\"\\ud834\\udd1e\""},
            {"\"a\\ud83dx\"", "\"a\\ud83dx\""},
            {"\"\\u0041\\/\\u00E9\\u007f\"", "\"A/\\u00e9\\u007f\""},
        };
        for (const auto& c : cases)
            QTest::newRow(c[0]) << QByteArray(c[0]) << QByteArray(c[1]);
    }
    void values_keep_what_python_reads() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, written);
        // The value is wrapped in an array, so the expected text is the written form on a line of
        // its own, indented by two spaces.
        const auto read = read_text("[" + value.toStdString() + "]");
        QVERIFY2(read.ok, read.message.c_str());
        QCOMPARE(QByteArray::fromStdString(read.written), "[\n  " + written + "\n]");
        // Written again, it stays.
        QCOMPARE(read_text(read.written).written, read.written);
    }

    // The limit itself is still accepted, and one level more is refused. Brackets are balanced in
    // both texts, so depth is the only thing that can decide.
    void nesting_is_limited() {
        const std::size_t limit = hotkeys::max_nesting_depth;
        const std::string ok = std::string(limit, '[') + std::string(limit, ']');
        const auto read = read_text(ok);
        QVERIFY2(read.ok, read.message.c_str());
        // The written form is read back as well, so a document at the limit can be saved and
        // opened again.
        QCOMPARE(read_text(read.written).written, read.written);

        const std::string too_deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
        const auto refused = read_text(too_deep);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.find("nested") != std::string::npos, refused.message.c_str());
    }
};

// This main creates no application object, which these tests can do without, as they only handle
// files and strings. The .moc file has to be included below because the class with Q_OBJECT is
// defined in a source file, not in a header.
QTEST_APPLESS_MAIN(TestJsonFormat)
#include "test_json_format.moc"
