// Files that another program or a careless hand may leave as config.json: each is either loaded
// and written back faithfully, or refused with a short message that says where the problem is.
#include "config_file.h"
#include "documents.h"
#include "json_syntax.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

namespace ConfigFile = hotkeys::ConfigFile;
using hotkeys::Json;

namespace {

// Lets a string literal be repeated, as "[" becomes a QByteArray on the way in. A count below one
// gives an empty array.
QByteArray repeated(const QByteArray& part, int times) {
    return part.repeated(times);
}

// `inner` wrapped in `levels` arrays.
QByteArray nested(int levels, const QByteArray& inner = {}) {
    // nested(3, "{}") gives [[[{}]]]. With `inner` left out, the innermost array is empty and the
    // text is exactly `levels` deep.
    return repeated("[", levels) + inner + repeated("]", levels);
}

// The literal goes in as it stands, so the caller brings the quotes and escapes. It may also go on
// after the closing quote with further members of the mode, as the "extra" and "x" rows do.
QByteArray one_mode_with_prompt(const QByteArray& prompt_literal) {
    return "{\"api_key\": \"\", \"modes\": [{\"name\": \"m\", \"hotkey\": \"f1\", \"prompt\": " +
           prompt_literal + "}]}";
}

// Names and hotkeys carry the index, so no two modes clash: the second is "mode 1" with "ctrl+1".
QByteArray many_modes(int count) {
    QByteArray text = "{\"api_key\": \"k\", \"modes\": [";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        const QByteArray n = QByteArray::number(i);
        text += "{\"name\": \"mode " + n + "\", \"hotkey\": \"ctrl+" + n + "\", \"prompt\": \"p\"}";
    }
    return text + "]}";
}

// `count` must be at least 1, or the last piece would put a comma right after the brace, and at
// least 8 for "key 7" to be a repetition.
QByteArray many_members(int count) {
    QByteArray text = "{\"modes\": [], \"settings\": {";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += "\"key " + QByteArray::number(i) + "\": " + QByteArray::number(i);
    }
    // A repeated member keeps its first place and takes the last value.
    return text + ", \"key 7\": \"last\"}}";
}

// Counts a surrogate pair once, by its high half, so that a character beyond U+FFFF in a message
// or path weighs the same as any other.
int character_count(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i)
        count += !text.at(i).isLowSurrogate();
    return count;
}

} // namespace

// Qt Test runs each slot that has a _data partner once per row of that partner. Both tests go
// through a real file in a folder of their own, so no row sees what another wrote.
class TestHostileDocuments : public QObject {
    Q_OBJECT

private slots:
    // Each file is loaded and saved; what is written means what the file meant, as the JSON
    // library itself reads both (into plain objects, as its ordered ones take quadratic time to
    // read large objects), and it goes through load and save again unchanged.
    void odd_but_valid_files_are_kept_faithfully_data() {
        QTest::addColumn<QByteArray>("content");
        // Four levels are used up around the arrays: the root object, the modes array, the mode
        // object and the innermost {}. With a limit of 1000 that leaves 996 arrays, and one more
        // would be refused.
        const int depth = int(hotkeys::max_nesting_depth);
        QTest::newRow("deepest nesting allowed, inside a mode")
            << one_mode_with_prompt("\"p\", \"extra\": " + nested(depth - 4, "{}"));
        // 16 bytes times 131072 is 2097152 bytes.
        QTest::newRow("prompt of 2 MiB")
            << one_mode_with_prompt('"' + repeated("0123456789abcdef", 128 * 1024) + '"');
        // Each piece decodes to four characters: an accented letter, one emoji from a surrogate
        // pair, a line break and a quote. 50000 pieces make the 200000.
        QTest::newRow("prompt of 200000 escaped characters")
            << one_mode_with_prompt('"' + repeated("\\u00e9\\ud83d\\ude80\\n\\\"", 50000) + '"');
        QTest::newRow("key of 1 MiB") << "{\"modes\": [], \"" + repeated("k", 1 << 20) + "\": 1}";
        QTest::newRow("100000 modes") << many_modes(100000);
        QTest::newRow("200000 members in one object") << many_members(200000);
        // The file holds the six-character escapes, not raw NULs, which are refused. Only the
        // decoded strings contain NUL, so code that treats them as C strings would cut them short
        // here.
        QTest::newRow("NUL characters in name, key and api_key")
            << QByteArray("{\"api_key\": \"a\\u0000b\", \"modes\": [{\"name\": \"\\u0000\", "
                          "\"hotkey\": \"f1\", \"prompt\": \"x\\u0000\", \"\\u0000\": 0}]}");
        // The same emoji is written once as an escaped pair and once as four raw bytes. The third
        // character has its hex digits in upper case.
        QTest::newRow("surrogate pairs, raw and escaped")
            << one_mode_with_prompt("\"\\ud83d\\ude80 \xf0\x9f\x9a\x80 \\uD834\\uDD1E\"");
        // The raw bytes are U+FFFF and U+10FFFF, which are valid UTF-8 although the first is a
        // noncharacter. The escaped pair at the end is U+10FFFF again.
        QTest::newRow("noncharacters and the last code point") << one_mode_with_prompt(
            "\"\\uffff\\ufffe \xef\xbf\xbf \xf4\x8f\xbf\xbf \\udbff\\udfff\"");
        QTest::newRow("byte order mark, then raw non-ASCII")
            << "\xef\xbb\xbf" + one_mode_with_prompt("\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\"");
        // What Python reads although the JSON library refuses it or reads it otherwise.
        QTest::newRow("lone surrogate escapes")
            << one_mode_with_prompt("\"ab\\ud83d\", \"x\": [\"\\ude80\", \"\\ud83d\\u0041\"]");
        QTest::newRow("number of a million digits") << "{\"n\": " + repeated("9", 1000000) + "}";
        // The number has 30 digits, while a 64-bit integer holds at most 20.
        QTest::newRow("integer too large for 64 bits, deep inside")
            << "{\"modes\": [{\"a\": [[[[[{\"" + repeated("long key ", 10) +
                   "\": 123456789012345678901234567890}]]]]]}]}";
    }
    void odd_but_valid_files_are_kept_faithfully() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, content);

        const auto loaded = ConfigFile::load(path);
        QVERIFY2(loaded.status == ConfigFile::LoadStatus::Loaded, qPrintable(loaded.problem));
        // Loading alone must not touch the file, even where saving would lay it out differently.
        QCOMPARE(read_file(path), content);

        const auto saved = ConfigFile::save(path, loaded.document);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const QByteArray written = read_file(path);
        // What reaches the disk is exactly the serialized document, byte for byte.
        QCOMPARE(written, QByteArray::fromStdString(ConfigFile::serialize(loaded.document)));
        // Where the library reads the file alike, it reads the same in what was written.
        if (nlohmann::json::accept(content.begin(), content.end()) &&
            !content.contains("99999999999999999999"))
            QVERIFY(nlohmann::json::parse(written.begin(), written.end()) ==
                    nlohmann::json::parse(content.begin(), content.end()));
        // The first save may change spacing or escapes. The second round must change nothing: the
        // same document is read, and saving it gives the same bytes.
        const auto again = ConfigFile::load(path);
        QCOMPARE(again.status, ConfigFile::LoadStatus::Loaded);
        QCOMPARE(again.document.write(), loaded.document.write());
        QVERIFY(ConfigFile::save(path, again.document).ok);
        QCOMPARE(read_file(path), written);
    }

    void large_object_keeps_member_order_and_last_value() {
        const int count = 200000;
        const QByteArray content = many_members(count);
        const auto read = test_support::read_text(std::string_view(content.constData(), std::size_t(content.size())));
        QVERIFY(read.ok);
        const std::string& written = read.written;
        // Each member once, in order, the repeated one at its first place with its last value.
        std::size_t at = 0;
        // Looks at every 7919th member, 26 of them, as searching for all 200000 would add little.
        for (int i = 0; i < count; i += 7919) {
            const std::string member = "\n    \"key " + std::to_string(i) + "\": " +
                                       (i == 7 ? std::string("\"last\"") : std::to_string(i));
            // Each search starts where the last one ended, so a member written too early is not
            // found and its order is checked along with its value.
            const std::size_t found = written.find(member, at);
            QVERIFY2(found != std::string::npos, member.c_str());
            at = found;
        }
        QVERIFY(written.find("\"key 7\": \"last\",\n    \"key 8\": 8") != std::string::npos);
        // The closing quote is part of the search, so "key 70" does not count as a second "key 7".
        QCOMPARE(written.find("\"key 7\""), written.rfind("\"key 7\""));
        // One line break per member, plus four: after the opening brace, the modes line, the
        // opening of settings and its closing brace. A member written twice would raise the count.
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), std::ptrdiff_t(count + 4));
    }

    // Each file is refused with the file left as it was; the message names the place and says
    // what is wrong in a few words, however large the file.
    void hostile_files_are_refused_with_a_short_message_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const int depth = int(hotkeys::max_nesting_depth);
        // Bracket number 1001 is the first one too many, and with one character per level it
        // stands in column 1001.
        QTest::newRow("one level too deep")
            << nested(depth + 1)
            << "Line 1, column 1001: arrays and objects are nested more than 1000 levels deep here.";
        QTest::newRow("a million levels") << nested(1000000) << "nested more than 1000 levels";
        // Each level opens with six characters, so object 1001 starts at column 1000 * 6 + 1 =
        // 6001.
        QTest::newRow("deep objects")
            << repeated("{\"a\": ", 1100) + "1" + repeated("}", 1100)
            << "Line 1, column 6001: arrays and objects are nested more than 1000 levels deep here.";
        QTest::newRow("stray continuation byte") << QByteArray("{\"modes\": [],\n \"x\": \"\x80\"}")
                                                 << "Line 2, column 8: the text is not valid "
                                                    "UTF-8 here (the byte 0x80)";
        // 0xE2 announces three bytes and only two are there. The message names the byte that
        // starts the sequence, not the end of the file.
        QTest::newRow("sequence cut off by the end of the file")
            << QByteArray("{\"x\": \"\xe2\x82") << "Line 1, column 8: the text is not valid UTF-8 here (the byte 0xE2)";
        QTest::newRow("Latin-1 file") << QByteArray("{\"prompt\": \"caf\xe9\"}")
                                      << "Line 1, column 16: the text is not valid UTF-8 here (the byte 0xE9)";
        // The size is given because the text holds NULs, at which the constructor would otherwise
        // stop.
        QTest::newRow("UTF-16 file")
            << QByteArray("\xff\xfe{\0}\0", 6) << "Line 1, column 1: the text is not valid UTF-8 here (the byte 0xFF)";
        QTest::newRow("raw NUL inside a string")
            << QByteArray("{\"name\": \"a\0b\"}", 15)
            << "Line 1, column 12: the text holds a NUL character, which must be written as "
               "\\u0000 inside a string and cannot stand anywhere else.";
        // The 16 bytes take in the literal's own closing NUL. The one reported is the first, right
        // after the two braces.
        QTest::newRow("NUL after the document, then more text")
            << QByteArray("{}\0{\"modes\": 1}", 16) << "Line 1, column 3: the text holds a NUL";
        // The place given is the opening quote, not the end of the file 8 MiB later.
        QTest::newRow("unterminated string of 8 MiB")
            << "{\"prompt\": \"" + repeated("abcdefgh", 1 << 20)
            << "Line 1, column 12: the string that starts here is not closed.";
        // This character shares its first byte, 0xEF, with the byte order mark, so the mark has to
        // be recognized by all three bytes.
        QTest::newRow("first character looks like a byte order mark")
            << QByteArray("\xef\xbd\x9b}") // a fullwidth brace
            << "Line 1, column 1: a value was expected here, but the text has '\xef\xbd\x9b' "
               "(U+FF5B).";
        // Only the first mark is skipped, and it takes up no column: the second is reported at
        // column 1.
        QTest::newRow("two byte order marks")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf{}")
            << "Line 1, column 1: a value was expected here, but the text has '\xef\xbb\xbf' "
               "(U+FEFF).";
        QTest::newRow("error on the first line after a byte order mark")
            << QByteArray("\xef\xbb\xbf{,}")
            << "Line 1, column 2: a member name in double quotes was expected here, but the text "
               "has ','.";
    }
    void hostile_files_are_refused_with_a_short_message() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, content);

        const auto loaded = ConfigFile::load(path);
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Invalid);
        // Some rows give only part of the message, hence contains() rather than equality.
        QVERIFY2(loaded.problem.contains(expected), qPrintable(loaded.problem));
        QVERIFY2(!loaded.problem.contains("json.exception"), qPrintable(loaded.problem));
        // A replacement character would mean that bad bytes from the file were decoded into the
        // message.
        QVERIFY2(!loaded.problem.contains(QChar::ReplacementCharacter), qPrintable(loaded.problem));
        // The path is taken off because the length of the temporary folder's name differs between
        // machines.
        const int length = character_count(loaded.problem) - character_count(path);
        QVERIFY2(length < 400, qPrintable(loaded.problem));
        QCOMPARE(read_file(path), content);
    }
};

QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "test_hostile_documents.moc"
