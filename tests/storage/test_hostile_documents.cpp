// Files that another program or a careless hand may leave as config.json: each is either loaded
// and written back faithfully, or refused with a short message that says where the problem is.
#include "documents.h"
#include "json/json_syntax.h"
#include "storage/config_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

namespace ConfigFile = hotkeys::ConfigFile;

namespace {

// QByteArray::repeated gives an empty array for a count below one, so nested(0, inner) is just
// `inner`.
QByteArray repeated(const QByteArray& part, int times) {
    return part.repeated(times);
}

// `inner` wrapped in `levels` arrays.
QByteArray nested(int levels, const QByteArray& inner = {}) {
    // With the default empty `inner` the innermost array is `[]`, so the text is `levels` opening
    // brackets followed by as many closing ones. For example, nested(2, "{}") gives `[[{}]]`.
    return repeated("[", levels) + inner + repeated("]", levels);
}

// The literal is pasted in unescaped, so the caller supplies the quotes. It may also go on with
// further members of the mode, such as `"p", "extra": 1`.
QByteArray one_mode_with_prompt(const QByteArray& prompt_literal) {
    return "{\"api_key\": \"\", \"modes\": [{\"name\": \"m\", \"hotkey\": \"f1\", \"prompt\": " +
           prompt_literal + "}]}";
}

// Compact input, to be paired with written_many_modes() for the same count. The index goes into
// both name and hotkey, so no two modes share either.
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

// The count must be above 7: only then is the trailing "key 7" a repeat, which is what
// written_many_members() expects. A count of 0 would also leave a comma right after the opening
// brace.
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

// The written form of one mode's file: `prompt` as written, then `more`, members of the mode
// already written.
QByteArray written_mode_file(const QByteArray& prompt, const QByteArray& more = {}) {
    // The indentation is fixed for a mode in the root's "modes" array: its members stand at 6
    // spaces. `more` therefore has to begin with `,\n` and 6 spaces of its own.
    return "{\n  \"api_key\": \"\",\n  \"modes\": [\n    {\n      \"name\": \"m\",\n"
           "      \"hotkey\": \"f1\",\n      \"prompt\": " +
           prompt + more + "\n    }\n  ]\n}";
}

// The written form of nested(levels, inner) that starts at `indent` spaces.
QByteArray written_nested(int levels, const QByteArray& inner, int indent) {
    // `indent` is that of the line holding the first bracket, which itself gets no spaces because
    // it follows a key. With 2 levels at indent 6, `inner` lands at 10 spaces and the closing
    // brackets at 8 and then 6.
    QByteArray text;
    for (int level = 0; level < levels; ++level)
        text += "[\n" + QByteArray(indent + 2 * (level + 1), ' ');
    text += inner;
    for (int level = levels - 1; level >= 0; --level)
        text += "\n" + QByteArray(indent + 2 * level, ' ') + "]";
    return text;
}

// Needs a count of at least 1, since an empty array is written as `[]` with no line break inside.
QByteArray written_many_modes(int count) {
    QByteArray text = "{\n  \"api_key\": \"k\",\n  \"modes\": [";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += QByteArray(i > 0 ? "," : "") + "\n    {\n      \"name\": \"mode " + n +
                "\",\n      \"hotkey\": \"ctrl+" + n + "\",\n      \"prompt\": \"p\"\n    }";
    }
    return text + "\n  ]\n}";
}

QByteArray written_many_members(int count) {
    QByteArray text = "{\n  \"modes\": [],\n  \"settings\": {";
    for (int i = 0; i < count; ++i) {
        // The QByteArray around the comma makes `+` join text; two bare literals would be
        // pointers, which cannot be added. Index 7 takes the value of the repeated member that
        // many_members() appends.
        text += QByteArray(i > 0 ? "," : "") + "\n    \"key " + QByteArray::number(i) +
                "\": " + (i == 7 ? QByteArray("\"last\"") : QByteArray::number(i));
    }
    return text + "\n  }\n}";
}

// Where `got` first differs from `expected`, with a little of each from there.
QString first_difference(const QByteArray& expected, const QByteArray& got) {
    qsizetype at = 0;
    // If one text is the start of the other, the loop stops at the shorter one's length, and that
    // side of the message is empty.
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    // Latin-1 maps each byte to one character, so bytes that are not valid UTF-8 can be shown too.
    // Both excerpts go into a single arg() call so that a `%3` inside the first is not taken for a
    // placeholder.
    return QStringLiteral("written otherwise from byte %1: expected '%2', got '%3'")
        .arg(at)
        .arg(QString::fromLatin1(expected.mid(at, 80)), QString::fromLatin1(got.mid(at, 80)));
}

// Counts a surrogate pair once, by leaving out its low half: U+1F680 is two QChars but adds 1.
int character_count(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i)
        count += !text.at(i).isLowSurrogate();
    return count;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` fills the table
// for the slot of the same name, which then runs once per row.
class TestHostileDocuments : public QObject {
    Q_OBJECT

private slots:
    // Each file is loaded and saved as Python's json.dumps(obj, indent=2) writes it (but for the
    // million digits, which Python does not read at all), and goes through load and save again
    // unchanged.
    void odd_but_valid_files_are_kept_faithfully_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        const int depth = int(hotkeys::max_nesting_depth);
        // The root object, the "modes" array and the mode take three levels and the inner `{}`
        // takes one, which leaves depth - 4 for the arrays. With a limit of 1000 that is 3 + 996 +
        // 1, exactly the limit.
        QTest::newRow("deepest nesting allowed, inside a mode")
            << one_mode_with_prompt("\"p\", \"extra\": " + nested(depth - 4, "{}"))
            << written_mode_file("\"p\"",
                                 ",\n      \"extra\": " + written_nested(depth - 4, "{}", 6));
        const QByteArray long_prompt = '"' + repeated("0123456789abcdef", 128 * 1024) + '"';
        QTest::newRow("prompt of 2 MiB")
            << one_mode_with_prompt(long_prompt) << written_mode_file(long_prompt);
        // Python writes these escapes just as they are.
        const QByteArray escaped = '"' + repeated("\\u00e9\\ud83d\\ude80\\n\\\"", 50000) + '"';
        // Each repeat holds four characters: an accented letter, a surrogate pair, a line break
        // and a quote. 50000 repeats make 200000.
        QTest::newRow("prompt of 200000 escaped characters")
            << one_mode_with_prompt(escaped) << written_mode_file(escaped);
        const QByteArray long_key = repeated("k", 1 << 20);
        QTest::newRow("key of 1 MiB") << "{\"modes\": [], \"" + long_key + "\": 1}"
                                      << "{\n  \"modes\": [],\n  \"" + long_key + "\": 1\n}";
        QTest::newRow("100000 modes") << many_modes(100000) << written_many_modes(100000);
        // Already in the written form.
        QTest::newRow("100000 modes, already in the written form")
            << written_many_modes(100000) << written_many_modes(100000);
        // The mark is accepted on load but not written back, so the expected text starts at the
        // brace.
        QTest::newRow("100000 modes after a byte order mark")
            << "\xef\xbb\xbf" + written_many_modes(100000) << written_many_modes(100000);
        QTest::newRow("200000 members in one object")
            << many_members(200000) << written_many_members(200000);
        // The doubled backslash puts the six-character JSON escape into the file, not a raw NUL,
        // so these literals need no explicit length.
        QTest::newRow("NUL characters in name, key and api_key")
            << QByteArray("{\"api_key\": \"a\\u0000b\", \"modes\": [{\"name\": \"\\u0000\", "
                          "\"hotkey\": \"f1\", \"prompt\": \"x\\u0000\", \"\\u0000\": 0}]}")
            << QByteArray("{\n  \"api_key\": \"a\\u0000b\",\n  \"modes\": [\n    {\n"
                          "      \"name\": \"\\u0000\",\n      \"hotkey\": \"f1\",\n"
                          "      \"prompt\": \"x\\u0000\",\n      \"\\u0000\": 0\n    }\n  ]\n}");
        // The raw bytes F0 9F 9A 80 are U+1F680 and come back as the same escape as the first
        // pair. Hex digits given in upper case are written in lower case.
        QTest::newRow("surrogate pairs, raw and escaped")
            << one_mode_with_prompt("\"\\ud83d\\ude80 \xf0\x9f\x9a\x80 \\uD834\\uDD1E\"")
            << written_mode_file("\"\\ud83d\\ude80 \\ud83d\\ude80 \\ud834\\udd1e\"");
        // EF BF BF is U+FFFF and F4 8F BF BF is U+10FFFF, whose surrogate pair is DBFF DFFF. Raw
        // and escaped forms must end up the same.
        QTest::newRow("noncharacters and the last code point")
            << one_mode_with_prompt(
                   "\"\\uffff\\ufffe \xef\xbf\xbf \xf4\x8f\xbf\xbf \\udbff\\udfff\"")
            << written_mode_file("\"\\uffff\\ufffe \\uffff \\udbff\\udfff \\udbff\\udfff\"");
        QTest::newRow("byte order mark, then raw non-ASCII")
            << "\xef\xbb\xbf" + one_mode_with_prompt("\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\"")
            << written_mode_file("\"\\u00e9t\\u00e9 \\u20ac\"");
        // What Python reads although the JSON library refuses it or reads it otherwise.
        QTest::newRow("lone surrogate escapes")
            << one_mode_with_prompt("\"ab\\ud83d\", \"x\": [\"\\ude80\", \"\\ud83d\\u0041\"]")
            << written_mode_file("\"ab\\ud83d\"", ",\n      \"x\": [\n        \"\\ude80\",\n"
                                                  "        \"\\ud83dA\"\n      ]");
        // No built-in number type holds this value, so the digits themselves must survive. The
        // root also has no "modes", which must neither stop the load nor be added on save.
        const QByteArray million_digits = repeated("9", 1000000);
        QTest::newRow("number of a million digits") << "{\"n\": " + million_digits + "}"
                                                    << "{\n  \"n\": " + million_digits + "\n}";
        const QByteArray long_key_name = repeated("long key ", 10);
        // The value has 30 digits, while the largest unsigned 64-bit integer has 20. "a" stands at
        // indent 6, so five arrays put the object at 6 + 2 * 5 = 16 spaces, its member at 18 and
        // its closing brace at 16 again.
        QTest::newRow("integer too large for 64 bits, deep inside")
            << "{\"modes\": [{\"a\": [[[[[{\"" + long_key_name +
                   "\": 123456789012345678901234567890}]]]]]}]}"
            << "{\n  \"modes\": [\n    {\n      \"a\": " +
                   written_nested(5,
                                  "{\n" + QByteArray(18, ' ') + '"' + long_key_name +
                                      "\": 123456789012345678901234567890\n" + QByteArray(16, ' ') +
                                      '}',
                                  6) +
                   "\n    }\n  ]\n}";
    }
    // Checks two rounds: the first save must give the expected text, and loading and saving that
    // text must give the same bytes, so the written form is stable.
    void odd_but_valid_files_are_kept_faithfully() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, content);

        const auto loaded = ConfigFile::load(path);
        QVERIFY2(loaded.status == ConfigFile::LoadStatus::Loaded, qPrintable(loaded.problem));
        // Loading alone must not touch the file, even when saving would write it differently.
        QCOMPARE(read_file(path), content);

        const auto saved = test_support::save_document(path, loaded.document);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const QByteArray written = read_file(path);
        // Not by QCOMPARE, which would print megabytes.
        const QByteArray want = written_form(expected);
        QVERIFY2(written == want, qPrintable(first_difference(want, written)));
        const auto again = ConfigFile::load(path);
        QCOMPARE(again.status, ConfigFile::LoadStatus::Loaded);
        // Compares the documents as well as the files, so a value lost on the second load shows up
        // before anything is saved.
        QVERIFY(again.document.write() == loaded.document.write());
        QVERIFY(test_support::save_document(path, again.document).ok);
        QVERIFY(read_file(path) == written);
    }

    void large_object_keeps_member_order_and_last_value() {
        const int count = 200000;
        const QByteArray content = many_members(count);
        // The view only points into `content`, which therefore has to stay alive and unchanged
        // during the call.
        const auto read = test_support::read_text(
            std::string_view(content.constData(), std::size_t(content.size())));
        QVERIFY(read.ok);
        const std::string& written = read.written;
        // Each member once, in order, the repeated one at its first place with its last value.
        std::size_t at = 0;
        // Samples every 7919th member, from 0 to 197975, which is 26 searches instead of 200000.
        for (int i = 0; i < count; i += 7919) {
            const std::string member = "\n    \"key " + std::to_string(i) + "\": " +
                                       (i == 7 ? std::string("\"last\"") : std::to_string(i));
            // Searching from the previous hit is what checks the order: a member written too early
            // lies behind `at` and is not found.
            const std::size_t found = written.find(member, at);
            QVERIFY2(found != std::string::npos, member.c_str());
            at = found;
        }
        // Key 8 directly after key 7 shows that the repeated member stayed in its first place
        // rather than moving to the end.
        QVERIFY(written.find("\"key 7\": \"last\",\n    \"key 8\": 8") != std::string::npos);
        // The first and the last occurrence are the same one, so the key was written once.
        QCOMPARE(written.find("\"key 7\""), written.rfind("\"key 7\""));
        // One line break stands before each member; the other four come before "modes", before
        // "settings" and before each of the two closing braces. There is none at the end of the
        // text.
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), std::ptrdiff_t(count + 4));
    }

    // Each file is refused with the file left as it was; the message names the place and says
    // what is wrong in a few words, however large the file.
    void hostile_files_are_refused_with_a_short_message_data() {
        // `expected` is only a part of the message, so a row may leave out the position or the end
        // of the sentence.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const int depth = int(hotkeys::max_nesting_depth);
        // The 1001st bracket is the first one over the limit, and with one character per level it
        // stands in column 1001.
        QTest::newRow("one level too deep") << nested(depth + 1)
                                            << "Line 1, column 1001: arrays and objects are nested "
                                               "more than 1000 levels deep here.";
        QTest::newRow("a million levels") << nested(1000000) << "nested more than 1000 levels";
        // Each level's opening text is 6 characters long, so 1000 allowed levels fill 6000 columns
        // and the brace that goes too far is at 6001.
        QTest::newRow("deep objects") << repeated("{\"a\": ", 1100) + "1" + repeated("}", 1100)
                                      << "Line 1, column 6001: arrays and objects are nested more "
                                         "than 1000 levels deep here.";
        QTest::newRow("stray continuation byte") << QByteArray("{\"modes\": [],\n \"x\": \"\x80\"}")
                                                 << "Line 2, column 8: the text is not valid "
                                                    "UTF-8 here (the byte 0x80)";
        // The column and the byte named are those of the sequence's first byte, not of the place
        // where the text ends.
        QTest::newRow("sequence cut off by the end of the file")
            << QByteArray("{\"x\": \"\xe2\x82")
            << "Line 1, column 8: the text is not valid UTF-8 here (the byte 0xE2)";
        QTest::newRow("Latin-1 file")
            << QByteArray("{\"prompt\": \"caf\xe9\"}")
            << "Line 1, column 16: the text is not valid UTF-8 here (the byte 0xE9)";
        // The length is given because the literal holds NULs, at which the constructor would
        // otherwise stop. FF FE is the little-endian UTF-16 byte order mark.
        QTest::newRow("UTF-16 file")
            << QByteArray("\xff\xfe{\0}\0", 6)
            << "Line 1, column 1: the text looks like UTF-16, but it must be UTF-8; save the "
               "file as UTF-8";
        QTest::newRow("raw NUL inside a string")
            << QByteArray("{\"name\": \"a\0b\"}", 15)
            << "Line 1, column 12: the text holds a NUL character, which must be written as "
               "\\u0000 inside a string and cannot stand anywhere else.";
        // Read only up to the NUL, this would be the valid document `{}`; the refusal shows that
        // the text is read past it.
        QTest::newRow("NUL after the document, then more text")
            << QByteArray("{}\0{\"modes\": 1}", 16) << "Line 1, column 3: the text holds a NUL";
        // The message points at the opening quote in column 12, not at the end of the file 8 MiB
        // later, where the missing quote is noticed.
        QTest::newRow("unterminated string of 8 MiB")
            << "{\"prompt\": \"" + repeated("abcdefgh", 1 << 20)
            << "Line 1, column 12: the string that starts here is not closed.";
        // In a large file the encoding is checked beside the syntax: the encoding's fault is
        // told first all the same, then a NUL, wherever the syntax's fault stands.
        QTest::newRow("large file, syntax fault first, Latin-1 byte later")
            << "{\"x\": 01, \"p\": \"" + repeated("a", 2 << 20) + "\xe9\"}"
            << "Line 1, column 2097169: the text is not valid UTF-8 here (the byte 0xE9)";
        // The opening text is 16 characters and 2 << 20 is 2097152, so the NUL stands in column 16
        // + 2097152 + 1 = 2097169. The fault in `01`, at column 7, is passed over.
        QTest::newRow("large file, syntax fault first, NUL later")
            << "{\"x\": 01, \"p\": \"" + repeated("a", 2 << 20) + QByteArray("\0\"}", 3)
            << "Line 1, column 2097169: the text holds a NUL character";
        QTest::newRow("large file, NUL first, Latin-1 byte later")
            << "{\"p\": \"" + QByteArray("\0", 1) + repeated("a", 2 << 20) + "\xe9\"}"
            << "the text is not valid UTF-8 here (the byte 0xE9)";
        // With sound encoding and no NUL the syntax fault is told, at its true column: 7
        // characters, 2097152 letters and 8 more characters put `tru` at 2097168.
        QTest::newRow("large file, syntax fault alone")
            << "{\"p\": \"" + repeated("a", 2 << 20) + "\", \"q\": tru}"
            << "Line 1, column 2097168: a value was expected here, but the text has 'tru'.";
        // EF BD 9B shares only its first byte with the mark EF BB BF, so all three bytes of the
        // mark must be compared before anything is skipped.
        QTest::newRow("first character looks like a byte order mark")
            << QByteArray("\xef\xbd\x9b}") // a fullwidth brace
            << "Line 1, column 1: a value was expected here, but the text has '\xef\xbd\x9b' "
               "(U+FF5B).";
        // Only one mark is skipped. The second counts as an ordinary character, in column 1
        // because the first takes up no column.
        QTest::newRow("two byte order marks")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbf{}")
            << "Line 1, column 1: a value was expected here, but the text has '\xef\xbb\xbf' "
               "(U+FEFF).";
        QTest::newRow("error on the first line after a byte order mark")
            << QByteArray("\xef\xbb\xbf{,}")
            << "Line 1, column 2: a member name in double quotes was expected here, but the text "
               "has ','.";
    }
    // Never saves: it checks the status, the wording and the length of the message, and that the
    // refused file is still the same.
    void hostile_files_are_refused_with_a_short_message() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, content);

        const auto loaded = ConfigFile::load(path);
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Invalid);
        QVERIFY2(loaded.problem.contains(expected), qPrintable(loaded.problem));
        // The JSON library starts its own exception texts this way; they must not reach the user.
        QVERIFY2(!loaded.problem.contains("json.exception"), qPrintable(loaded.problem));
        // Decoding broken UTF-8 yields this character, so it would show that the message quotes a
        // bad byte or cuts a character in two.
        QVERIFY2(!loaded.problem.contains(QChar::ReplacementCharacter), qPrintable(loaded.problem));
        // The path's length is taken off so that the limit of 400 does not depend on where the
        // temporary directory lies.
        const int length = character_count(loaded.problem) - character_count(path);
        QVERIFY2(length < 400, qPrintable(loaded.problem));
        QCOMPARE(read_file(path), content);
    }
};

// The guiless main sets up a QCoreApplication, so the test needs no display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "test_hostile_documents.moc"
