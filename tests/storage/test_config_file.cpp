// Loading and saving config.json on disk.
#include "documents.h"
#include "storage/config_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "test_files.h"

namespace ConfigFile = hotkeys::ConfigFile;
using hotkeys::Json;

namespace {

// Names in `dir` other than the ones expected, e.g. a temporary file left behind.
QStringList entries(const QString& dir) {
    // Hidden names are included so that a leftover file starting with a dot shows up, and sorting
    // by name lets two lists be compared directly. QDir::System is not asked for, so Qt leaves out
    // pipes, sockets, devices and links that lead nowhere.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

#ifdef Q_OS_UNIX
// Follows symbolic links, as stat does, so it describes the file at the end of a link. The
// `struct` keyword is needed because the function stat hides the type of the same name.
struct stat status_of(const QString& path) {
    struct stat status {};
    // On failure the link count is 0, which an existing file never has, so a test that expects 1
    // or 2 names fails instead of comparing leftover values.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_nlink = 0;
    return status;
}
#endif

} // namespace

// Qt Test runs each slot whose name ends in _data first, then the slot of the same name once for
// each row. Each test works in a temporary folder of its own, so the tests share no state and may
// run in any order.
class TestConfigFile : public QObject {
    Q_OBJECT

private slots:
    void missing_file_gives_default_document() {
        QTemporaryDir dir;
        const auto result = ConfigFile::load(dir.filePath("config.json"));
        QCOMPARE(result.status, ConfigFile::LoadStatus::Missing);
        // The documents are compared by the text they write, so the missing file must give the
        // same text as a freshly constructed document.
        QCOMPARE(result.document.write(), hotkeys::ConfigDocument().write());
        QVERIFY(!result.document.has_source());
        // Loading must not create the file it did not find; only a save may put something in the
        // folder.
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void default_document_is_written_as_four_lines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        const auto saved = test_support::save_document(path, hotkeys::ConfigDocument());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(read_file(path), written_form("{\n  \"api_key\": \"\",\n  \"modes\": []\n}"));
        // The save must leave nothing beside config.json, such as a temporary file or a journal.
        QCOMPARE(entries(dir.path()), QStringList{"config.json"});
    }

    // Loads a compact text, saves it, and loads and saves the result again. The first save may
    // change the layout but no value, spelling of an escape or order of members; the second may
    // change nothing.
    void load_then_save_keeps_everything_and_is_stable() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        // The text is chosen for what a careless save would lose: members the program has no field
        // for (x, extra, z), their places between the known ones, a surrogate pair, and
        // 18446744073709551615, which is 2^64 - 1 and would be rounded if it went through a
        // double.
        const QByteArray original =
            "{\"x\": {\"k\": [1, 2.5, null]}, \"api_key\": \"s\\u00e9cr\\\\et\\\"\", "
            "\"modes\": [{\"name\": \"a\", \"extra\": true, \"hotkey\": \"f1\", \"prompt\": "
            "\"\\ud83d\\ude00\"}], \"z\": 18446744073709551615}";
        write_file(path, original);
        const auto loaded = ConfigFile::load(path);
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Loaded);
        QVERIFY(test_support::save_document(path, loaded.document).ok);
        const QByteArray first = read_file(path);
        QCOMPARE(first, written_form("{\n"
                                     "  \"x\": {\n"
                                     "    \"k\": [\n"
                                     "      1,\n"
                                     "      2.5,\n"
                                     "      null\n"
                                     "    ]\n"
                                     "  },\n"
                                     "  \"api_key\": \"s\\u00e9cr\\\\et\\\"\",\n"
                                     "  \"modes\": [\n"
                                     "    {\n"
                                     "      \"name\": \"a\",\n"
                                     "      \"extra\": true,\n"
                                     "      \"hotkey\": \"f1\",\n"
                                     "      \"prompt\": \"\\ud83d\\ude00\"\n"
                                     "    }\n"
                                     "  ],\n"
                                     "  \"z\": 18446744073709551615\n"
                                     "}"));
        // A second save without edits writes the same bytes.
        const auto reloaded = ConfigFile::load(path);
        // Checked in memory first, so that a difference made by reading the saved form shows
        // before the second write to disk.
        QCOMPARE(reloaded.document.write(), loaded.document.write());
        QVERIFY(test_support::save_document(path, reloaded.document).ok);
        QCOMPARE(read_file(path), first);
    }

    // Each refusal names the line and column where the wrong text starts, what it has there
    // and what was expected, in words a person who edits the file by hand can act on.
    void unusable_files_are_refused_in_plain_words_and_left_alone_data() {
        // The columns must be filled in this order by each row below: the file's bytes, then the
        // exact detail text. Bytes are used because several rows are not valid UTF-8 or hold a
        // NUL.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("detail");
        QTest::newRow("missing comma")
            << QByteArray("{\n  \"api_key\": \"\"\n  \"modes\": []\n}")
            << "Line 3, column 3: a comma or a closing '}' was expected here, but the text has "
               "'\"modes\"'.";
        QTest::newRow("missing comma in a list")
            << QByteArray("{\"modes\": [\n  {}\n  {}\n]}")
            << "Line 3, column 3: a comma or a closing ']' was expected here, but the text has "
               "'{'.";
        // The position is that of the opening quote: two spaces, nine characters of "api_key" in
        // quotes, a colon and a space put it in column 14. The value itself is not quoted in the
        // message.
        QTest::newRow("unclosed string")
            << QByteArray("{\n  \"api_key\": \"sk-123}")
            << "Line 2, column 14: the string that starts here is not closed.";
        QTest::newRow("string cut by a line break")
            << QByteArray("{\"modes\": [{\"prompt\": \"one\ntwo\"}]}")
            << "Line 1, column 23: the string that starts here is not closed before the end of "
               "its line (a line break in a string is written as \\n).";
        QTest::newRow("tab in a string")
            << QByteArray("{\"api_key\": \"a\tb\"}")
            << "Line 1, column 15: a tab cannot stand in a string as it is; write it as \\t.";
        // The literal is split after \x01 because a C++ hex escape takes every hex digit that
        // follows, and the b would become part of it.
        QTest::newRow("control character in a string")
            << QByteArray("{\"api_key\": \"a\x01"
                          "b\"}")
            << "Line 1, column 15: the control character U+0001 cannot stand in a string as it "
               "is; write it as \\u0001.";
        QTest::newRow("stray word")
            << QByteArray("{\n  \"modes\": [],\n  \"limit\": nan\n}")
            << "Line 3, column 12: a value was expected here, but the text has 'nan'.";
        // The quoted text is cut after 20 characters: "an_undefined_value_here" has 23, so the
        // last three give way to the dots.
        QTest::newRow("long stray word is quoted in part")
            << QByteArray("{\"a\": an_undefined_value_here}")
            << "Line 1, column 7: a value was expected here, but the text has "
               "'an_undefined_value_h...'.";
        // The comma in column 13 is accepted as the start of another member, so the fault is the
        // brace in column 14, where a name should begin.
        QTest::newRow("trailing comma")
            << QByteArray("{\"modes\": [],}")
            << "Line 1, column 14: a member name in double quotes was expected here, but the "
               "text has '}'.";
        QTest::newRow("missing colon")
            << QByteArray("{\"modes\" []}")
            << "Line 1, column 10: a colon was expected here, after the member name, but the "
               "text has '['.";
        // The message names two lines: the one where the object ended (3) and the one where the
        // extra text stands (4).
        QTest::newRow("text after the object")
            << QByteArray("{\n  \"modes\": []\n}\n}")
            << "Line 4, column 1: the settings end with the '}' on line 3, and only white space "
               "may follow it, but the text has '}'.";
        // When the text ends too early, the position is one past the last character: 11 characters
        // give column 12.
        QTest::newRow("cut short")
            << QByteArray("{\"modes\": [")
            << "Line 1, column 12: a value was expected here, but the text ends.";
        QTest::newRow("leading zero") << QByteArray("{\"n\": 007}")
                                      << "Line 1, column 7: the number '007' cannot start "
                                         "with a zero.";
        // Column 13 is the backslash, not the letter after it. The doubled backslash is C++
        // spelling; the file holds C:\data.
        QTest::newRow("bad escape")
            << QByteArray("{\"path\": \"C:\\data\"}")
            << "Line 1, column 13: '\\d' is not a valid escape; a backslash itself is written "
               "as \\\\.";
        // The no-break space is two bytes but one column, and it is not white space in JSON. As it
        // cannot be told from a space when quoted, its code point is added.
        QTest::newRow("invisible character")
            << QByteArray("{\"a\":\xc2\xa0 1}")
            << "Line 1, column 6: a value was expected here, but the text has '\xc2\xa0' "
               "(U+00A0).";
        // The byte 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it. The three
        // letters before it stand in columns 14 to 16, so the fault is in column 17.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"api_key\": \"caf\xe9\"}")
            << "Line 1, column 17: the text is not valid UTF-8 here (the byte 0xE9); save the "
               "file as UTF-8.";
        // UTF-16 holds a NUL in every other byte of ASCII text, at the start with or without
        // its byte order mark.
        const QString utf16 =
            "Line 1, column 1: the text looks like UTF-16, but it must be UTF-8; save the file "
            "as UTF-8.";
        // A QString holds UTF-16 code units, so its memory is already the file content wanted. The
        // accented letter gives one unit whose high byte is zero but whose low byte is not ASCII.
        const QString braces = "{\"api_key\": \"\u00e9\", \"modes\": []}";
        // Two bytes for each code unit. utf16() gives them in the order of the machine, so the
        // name holds on a little-endian one.
        QByteArray little_endian(reinterpret_cast<const char*>(braces.utf16()), braces.size() * 2);
        QByteArray big_endian;
        // Swaps the two bytes of each unit: 7B 00, an opening brace, becomes 00 7B.
        for (qsizetype i = 0; i < little_endian.size(); i += 2)
            big_endian += little_endian.mid(i + 1, 1) + little_endian.mid(i, 1);
        QTest::newRow("UTF-16 LE") << little_endian << utf16;
        QTest::newRow("UTF-16 BE") << big_endian << utf16;
        QTest::newRow("UTF-16 LE, byte order mark")
            << QByteArray("\xFF\xFE") + little_endian << utf16;
        QTest::newRow("UTF-16 BE, white space first")
            << QByteArray("\0\n", 2) + big_endian << utf16;
        // Again the length is needed to get past the NUL: 8 characters before it, the NUL itself
        // in column 9, and 8 after it make 17. A single NUL in the text must not be taken for
        // UTF-16.
        QTest::newRow("a NUL, not UTF-16")
            << QByteArray("{\"a\": 1,\0 \"b\": 2}", 17)
            << "Line 1, column 9: the text holds a NUL character, which must be written as "
               "\\u0000 inside a string and cannot stand anywhere else.";
        // The value of api_key is the user's secret: a fault in it, or touching it, is told
        // without its text.
        const QString secret = " (in the value of \"api_key\", whose text is not shown).";
        // Compare the row "stray word", where the text found is quoted: here the message stops
        // after "expected here" and the suffix takes the place of the quotation.
        QTest::newRow("api_key not quoted")
            << QByteArray("{\n  \"api_key\": sk-LIVE-0123456789abcdef,\n  \"modes\": []\n}")
            << "Line 2, column 14: a value was expected here" + secret;
        // A fault in the first line of a file of several MiB.
        QTest::newRow("api_key not quoted, in a large file")
            << QByteArray("{\"api_key\": sk-LIVE,\n\"pad\": \"") + QByteArray(2 << 20, 'x') + "\"}"
            << "Line 1, column 13: a value was expected here" + secret;
        // The row "bad escape" quotes the escape it found; inside api_key even the two characters
        // of \q are held back, and only column 21, where the backslash stands, is told.
        QTest::newRow("api_key with a bad escape")
            << QByteArray("{\"api_key\": \"sk-LIVE\\q0123\"}")
            << "Line 1, column 21: the escape here is not valid; a backslash itself is written "
               "as \\\\" +
                   secret;
        // The third digit is a G, so the escape is broken off. The column is still that of its
        // backslash, 21, not that of the G.
        QTest::newRow("api_key with a short \\u escape")
            << QByteArray("{\"api_key\": \"sk-LIVE\\u12G4\"}")
            << "Line 1, column 21: the escape here is not valid: \\u takes four hexadecimal "
               "digits" +
                   secret;
        // The string ends at the quote in column 19, so the V in column 20 lies after the value as
        // JSON sees it. It is still part of the user's key, and so the message must not quote it.
        QTest::newRow("api_key with a quote in it")
            << QByteArray("{\"api_key\": \"sk-LI\"VE-0123\"}")
            << "Line 1, column 20: a comma or a closing '}' was expected here" + secret;
        // The row "leading zero" shows the number '007'; here the digits are left out.
        QTest::newRow("api_key as a number")
            << QByteArray("{\"modes\": [], \"api_key\": 0123456}")
            << "Line 1, column 26: the number here cannot start with a zero" + secret;
        // The rule reaches into nested values: the fault is in the second element of a list, and
        // the whole list counts as the value of api_key.
        QTest::newRow("api_key in a list")
            << QByteArray("{\"api_key\": [\"a\", sk-LIVE]}")
            << "Line 1, column 19: a value was expected here" + secret;
        QTest::newRow("api_key spelled with an escape")
            << QByteArray("{\"api\\u005fkey\": sk-LIVE}")
            << "Line 1, column 18: a value was expected here" + secret;
        // The withholding ends with the value: after the comma that follows "k", the text at fault
        // is quoted again.
        QTest::newRow("the member after api_key is quoted")
            << QByteArray("{\"api_key\": \"k\", \"limit\": nan}")
            << "Line 1, column 27: a value was expected here, but the text has 'nan'.";
        QTest::newRow("top level is a list")
            << QByteArray("\n  [1, 2]")
            << "Line 2, column 3: the settings must be one object in braces { }, but the file "
               "holds an array.";
        QTest::newRow("top level is a string")
            << QByteArray("\"x\"")
            << "Line 1, column 1: the settings must be one object in "
               "braces { }, but the file holds a string.";
        QTest::newRow("modes is not a list")
            << QByteArray("{\n  \"modes\": {}\n}")
            << "Line 2, column 12: \"modes\" must be a list in brackets [ ], but it is an "
               "object.";
        QTest::newRow("modes repeated, the last one counts")
            << QByteArray("{\"modes\": [], \"mod\\u0065s\": null}")
            << "Line 1, column 29: \"modes\" must be a list in brackets [ ], but it is null.";
        // The byte order mark takes no column: the opening brace is column 1, and the number 1 is
        // column 11.
        QTest::newRow("modes after a byte order mark")
            << QByteArray("\xef\xbb\xbf{\"modes\": 1}")
            << "Line 1, column 11: \"modes\" must be a list in brackets [ ], but it is a "
               "number.";
        // An empty file has no place to point to, so this message gives no line and column.
        QTest::newRow("empty file") << QByteArray() << "config.json is empty.";
        QTest::newRow("white space only")
            << QByteArray("\n\n")
            << "Line 3, column 1: the file holds no settings, only white "
               "space.";
    }
    // Loads each text and checks the same message in two forms: detail alone, and problem, which
    // wraps it between the path and the assurance about the file. The bytes are read again at the
    // end to hold that assurance to its word.
    void unusable_files_are_refused_in_plain_words_and_left_alone() {
        QFETCH(QByteArray, content);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, content);
        const auto result = ConfigFile::load(path);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Invalid);
        QCOMPARE(result.detail, detail);
        QCOMPARE(result.problem, "The settings in " + path + " cannot be used:\n" + detail +
                                     "\n\nThe file was left unchanged.");
        QCOMPARE(read_file(path), content);
    }

    // A folder in the place of config.json cannot be read as a file. Only the start of the message
    // is compared; what follows the path is left open here.
    void unreadable_path_is_refused() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        QVERIFY(QDir(dir.path()).mkdir("config.json"));
        const auto result = ConfigFile::load(path);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Unreadable);
        QVERIFY2(result.problem.startsWith("Cannot read " + path + ":\n"),
                 qPrintable(result.problem));
    }

    // A file larger than the reader can hold with its index (a quarter of the memory) is refused
    // before anything is allocated, with its size in plain units, and left as it is. Sparse files
    // cost no disk.
    void file_larger_than_memory_is_refused_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("size_text"); // empty: not checked
        // The cast to qint64 comes before the shift, since 200 << 30 does not fit an int. The
        // message counts 1 GB as 2^30 bytes, so this size reads as exactly 200 GB.
        QTest::newRow("200 GB") << (qint64(200) << 30) << "200 GB";
        // The smallest size that must be refused. It depends on the computer, so no fixed size
        // text can be expected for it.
        QTest::newRow("one byte more than the limit")
            << ConfigFile::largest_readable_size() + 1 << QString();
    }
    void file_larger_than_memory_is_refused() {
        QFETCH(qint64, size);
        QFETCH(QString, size_text);
        const qint64 largest = ConfigFile::largest_readable_size();
        // Only the first row can be skipped here; the second is larger than the limit by its
        // definition.
        if (size <= largest)
            QSKIP("This computer reads files of that size.");
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        {
            // The inner block closes the file before it is loaded. Growing it with resize writes
            // no data.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
        }
        const auto result = ConfigFile::load(path);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Unreadable);
        const QString prefix = "Cannot read " + path + ":\nThe file is ";
        QVERIFY2(result.problem.startsWith(prefix), qPrintable(result.problem));
        if (!size_text.isEmpty())
            QVERIFY2(result.problem.startsWith(prefix + size_text + ", too large to be settings"),
                     qPrintable(result.problem));
        QVERIFY2(result.problem.endsWith("\n\nThe file was left unchanged."),
                 qPrintable(result.problem));
        QCOMPARE(QFileInfo(path).size(), size);
        QCOMPARE(entries(dir.path()), QStringList{"config.json"});
    }

#ifdef Q_OS_UNIX
    // Only a regular file is read: anything else in config.json's place is refused at once in
    // plain words, never waited on (a pipe without a writer, a device) nor read (a device
    // without an end), and a save must not replace it. An alarm ends the test where it would
    // hang.
    void only_a_regular_file_is_read_data() {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a named pipe without a writer")
            << "fifo"
            << "config.json is a named pipe, not a file.";
        QTest::newRow("a link to a device without an end")
            << "zero"
            << "config.json is a device, not a file.";
        QTest::newRow("a socket") << "socket"
                                  << "config.json is a socket, not a file.";
        QTest::newRow("a loop of links")
            << "loop"
            << "config.json is a loop of symbolic links (or a chain of more than 40 of them).";
        QTest::newRow("a chain of 41 links")
            << "chain"
            << "config.json is a loop of symbolic links (or a chain of more than 40 "
               "of them).";
    }
    // Puts the named thing in the place of config.json, then tries a load and, for all but the
    // device, a save. Both must refuse with the same detail and leave what is there as it was.
    void only_a_regular_file_is_read() {
        QFETCH(QString, thing);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        const QByteArray name = QFile::encodeName(path);
        if (thing == "fifo") {
            // Opening a pipe for reading normally waits until somebody opens it for writing, and
            // nobody does here.
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (thing == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (thing == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path must be shorter than sun_path, not just as long: the zeros of address{}
            // then leave a NUL after the copied bytes.
            QVERIFY(std::size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
            // bind is what creates the socket's name in the folder, and the name stays there after
            // the descriptor is closed.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        } else if (thing == "loop") {
            // Two links that name each other, so following them never reaches a file. Their
            // targets are relative and are looked up in the folder that holds the link.
            QVERIFY(QFile::link("other.json", path));
            QVERIFY(QFile::link("config.json", dir.filePath("other.json")));
        } else {
            QVERIFY(QFile::link("1", path));
            // config.json leads to 1, and each i from 1 to 40 leads to i + 1. That makes 41 links
            // before the file named 41, one more than is followed.
            for (int i = 1; i <= 40; ++i)
                QVERIFY(QFile::link(QString::number(i + 1), dir.filePath(QString::number(i))));
            // The file at the end is valid settings, so the length of the chain is the only reason
            // left to refuse it.
            write_file(dir.filePath("41"), "{}");
        }
        const QStringList before = entries(dir.path());
        ::alarm(20);
        const auto result = ConfigFile::load(path);
        ::alarm(0);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Unreadable);
        // A caller must be able to tell from the result that saving over this is not allowed, not
        // just that reading failed.
        QVERIFY(!result.replaceable);
        QCOMPARE(result.problem,
                 "Cannot read " + path + ":\n" + detail + "\n\nThe file was left unchanged.");
        // A save does not replace it either; not tried through the link to the system's own
        // device (test_save_faults tries a node made for the test).
        if (thing == "zero")
            return;
        ::alarm(20);
        const auto saved = test_support::save_document(path, hotkeys::ConfigDocument());
        ::alarm(0);
        QVERIFY(!saved.ok);
        // The save gives the bare detail, without the lines that the load puts around it.
        QCOMPARE(saved.error, detail);
        QCOMPARE(entries(dir.path()), before);
        // A save that put a plain file over the link would make this false for the loop and the
        // chain.
        QCOMPARE(QFileInfo(path).isSymLink(), thing == "loop" || thing == "chain");
    }

    // A chain of 40 links, as many as the kernel follows, is followed to its end.
    void chain_of_forty_links_is_followed() {
        // config.json leads to 2, and 2 to 40 each lead to the next number: 1 + 39 = 40 links,
        // with the file 41 at the end. Together with the chain of 41 this fixes the limit from
        // both sides.
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        QVERIFY(QFile::link("2", path));
        for (int i = 2; i <= 40; ++i)
            QVERIFY(QFile::link(QString::number(i + 1), dir.filePath(QString::number(i))));
        write_file(dir.filePath("41"), "{\"modes\": []}");
        QCOMPARE(ConfigFile::load(path).status, ConfigFile::LoadStatus::Loaded);
        // The save must follow as many links as the load, and must write to the file at the end
        // instead of replacing the first link.
        QVERIFY(test_support::save_document(path, hotkeys::ConfigDocument()).ok);
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // The link rule: while the program runs as root, or for a file that is not the user's own, a
    // link that another account made, or that lies in a folder another account may write, is not
    // followed; a user's links to their own files are. Run as root, and as nobody.
    void links_other_accounts_could_aim_are_not_followed_data() {
        QTest::addColumn<bool>("as_nobody"); // the program runs as nobody, not as root
        QTest::addColumn<uint>("link_owner");
        QTest::addColumn<uint>("folder_owner"); // of the folder that holds the link
        QTest::addColumn<int>("folder_mode");
        QTest::addColumn<uint>("file_owner"); // of the file at the link's end, and its folder
        QTest::addColumn<bool>("followed");
        const uint root = 0;
        // User ids given as plain numbers; chown does not need an account to exist for them. The
        // third one is only there to be neither root nor the user the test runs as.
        const uint nobody = 65534;
        const uint another = 65533;
        QTest::newRow("root: another account's link")
            << false << nobody << root << 0755 << root << false;
        QTest::newRow("root: its link in another account's folder")
            << false << root << nobody << 0755 << root << false;
        QTest::newRow("root: its link in a folder all may write")
            << false << root << root << 0777 << root << false;
        // The folder differs from the one in the row before only by the sticky bit. With it, users
        // who may write there still cannot remove or rename a link that belongs to root, so the
        // link can be followed.
        QTest::newRow("root: its link in a sticky folder all may write")
            << false << root << root << 01777 << root << true;
        QTest::newRow("root: its link in its folder")
            << false << root << root << 0755 << root << true;
        QTest::newRow("nobody: its link to its file")
            << true << nobody << nobody << 0755 << nobody << true;
        // A link made by root is accepted for an ordinary user: it is not the user's own link, but
        // the file and the folder are.
        QTest::newRow("nobody: root's link in its folder to its file")
            << true << root << nobody << 0755 << nobody << true;
        // The folder is the user's own, but the link is another account's and the file at its end
        // is root's, so the link is not followed.
        QTest::newRow("nobody: another account's link to root's file")
            << true << another << nobody << 0755 << root << false;
    }
    // Builds links/config.json pointing to real/settings.json with the owners and mode of the row,
    // then loads and saves through the link, as nobody where the row asks for it. The steps that
    // change owners must run as root, before the switch of user.
    void links_other_accounts_could_aim_are_not_followed() {
        QFETCH(bool, as_nobody);
        QFETCH(uint, link_owner);
        QFETCH(uint, folder_owner);
        QFETCH(int, folder_mode);
        QFETCH(uint, file_owner);
        QFETCH(bool, followed);
        if (::geteuid() != 0)
            QSKIP("Links of other accounts are made by root.");
        QTemporaryDir base;
        // QTemporaryDir makes a folder only its owner may enter. Without this, nobody could not
        // reach the files at all, and the rows run as nobody would fail for that reason.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        QVERIFY(QDir(base.path()).mkdir("links"));
        QVERIFY(QDir(base.path()).mkdir("real"));
        const QByteArray links = QFile::encodeName(base.filePath("links"));
        const QByteArray real = QFile::encodeName(base.filePath("real"));
        const QString path = base.filePath("links/config.json");
        const QString file = base.filePath("real/settings.json");
        const QByteArray old_bytes = "{\"modes\": []}";
        write_file(file, old_bytes);
        QVERIFY(QFile::link("../real/settings.json", path));
        // lchown changes the link itself; chown would follow it and change the file at its end.
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), link_owner, link_owner), 0);
        QCOMPARE(::chown(links.constData(), folder_owner, folder_owner), 0);
        QCOMPARE(::chmod(links.constData(), mode_t(folder_mode)), 0);
        // The folder of the file goes to the same owner, so that a save by that user can also
        // create files beside the old one.
        QCOMPARE(::chown(real.constData(), file_owner, file_owner), 0);
        QCOMPARE(::chown(QFile::encodeName(file).constData(), file_owner, file_owner), 0);

        // Only the effective user id changes. The real one stays root, which is what allows the
        // way back below.
        if (as_nobody)
            QCOMPARE(::seteuid(65534), 0);
        // Both results are only collected here and checked after the return to root: a failed
        // check leaves the function at once, and the later tests would then run as nobody.
        const auto loaded = ConfigFile::load(path);
        const auto saved = test_support::save_document(path, hotkeys::ConfigDocument());
        if (as_nobody)
            QCOMPARE(::seteuid(0), 0);

        // Holds in both cases: a save through a followed link keeps the link, and a refused save
        // does not touch it.
        QVERIFY(QFileInfo(path).isSymLink());
        if (followed) {
            QVERIFY2(loaded.status == ConfigFile::LoadStatus::Loaded, qPrintable(loaded.problem));
            QVERIFY2(saved.ok, qPrintable(saved.error));
            QCOMPARE(read_file(file),
                     QByteArray::fromStdString(ConfigFile::serialize(hotkeys::ConfigDocument())));
            return;
        }
        // The message names the link, not the file it leads to, as the link is what the user has
        // to look at.
        const QString detail = "config.json is reached through the symbolic link " + path +
                               ", which another account made or may change. Such a link is not "
                               "followed while this program runs as root, or for a file that is "
                               "not this user's.";
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Unreadable);
        QVERIFY(!loaded.replaceable);
        QCOMPARE(loaded.problem,
                 "Cannot read " + path + ":\n" + detail + "\n\nThe file was left unchanged.");
        QVERIFY(!saved.ok);
        QCOMPARE(saved.error, detail);
        // Read as root again, so this sees the content whoever owns the file.
        QCOMPARE(read_file(file), old_bytes);
    }
#endif

#ifdef Q_OS_LINUX
    // Within the limit, a file whose text cannot be allocated all the same (here a process limit
    // on memory) is refused the same way: the reader catches std::bad_alloc.
    void file_that_cannot_be_allocated_is_refused() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer needs more address space than a limit on it leaves.");
#endif
        // Makes a 1 GB file, leaves the process too little address space to hold it, and loads it.
        // The limit stands only around the load, because everything else in the test needs memory
        // too.
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        const qint64 size = qint64(1) << 30;
        // Above the reader's own limit the file would be refused for its size, with another
        // message, and the allocation would never be tried.
        if (size > ConfigFile::largest_readable_size())
            QSKIP("This computer does not read a file of 1 GB.");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
        }
        // The address space in use now, and 64 MB more.
        QFile statm("/proc/self/statm");
        QVERIFY(statm.open(QIODevice::ReadOnly));
        // The first number in statm is the size of the whole address space in pages, the same
        // measure that RLIMIT_AS limits.
        const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
        QVERIFY(pages > 0);
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
        struct rlimit limited = before;
        // Only the soft limit is lowered; the hard one stays, so the process may raise the soft
        // one again. With 300 MB in use the limit becomes 364 MB, far below the 1 GB of the file.
        limited.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        // With a limit of 2 GB or more the text could perhaps be allocated after all, and the test
        // would prove nothing.
        if (limited.rlim_cur >= rlim_t(size) * 2)
            QSKIP("The process already uses more memory than the file would need.");
        QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
        const auto result = ConfigFile::load(path);
        // Lifted before any result is checked, since building the expected messages allocates as
        // well and a failed check would leave the limit in place for the later tests.
        QCOMPARE(::setrlimit(RLIMIT_AS, &before), 0);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Unreadable);
        QCOMPARE(result.problem, "Cannot read " + path +
                                     ":\nThe file is 1 GB, and there is not enough free memory "
                                     "to hold it.\n\nThe file was left unchanged.");
        QCOMPARE(QFileInfo(path).size(), size);
    }
#endif

    void failed_save_reports_reason_and_keeps_old_file_data() {
        QTest::addColumn<QString>("relative_path");
        QTest::addColumn<bool>("directory_in_place");
        QTest::addColumn<QString>("reason");
        // Windows has no "is a directory": opening one as a file is denied access there.
        QTest::newRow("a directory where the file should be")
            << "config.json" << true << system_reason(EISDIR, windows_access_denied);
        // The save must not create the folder on the way: the list of entries stays empty.
        QTest::newRow("a missing directory")
            << "missing/config.json" << false << system_reason(ENOENT, windows_path_not_found);
    }
    // The folder's entries are listed before and after the save, so both a leftover temporary file
    // and a folder created on the way would be noticed.
    void failed_save_reports_reason_and_keeps_old_file() {
        QFETCH(QString, relative_path);
        QFETCH(bool, directory_in_place);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(relative_path);
        // mkpath turns the whole relative path into folders, so config.json itself becomes a
        // folder here.
        if (directory_in_place)
            QVERIFY(QDir(dir.path()).mkpath(relative_path));
        const QStringList before = entries(dir.path());
        const auto result = test_support::save_document(path, hotkeys::ConfigDocument());
        QVERIFY(!result.ok);
        // The system's text for the failure, nothing else.
        QCOMPARE(result.error, reason);
        QCOMPARE(entries(dir.path()), before);
    }

    void save_keeps_permissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, "{}");
        // This is mode 0640. Qt also reports what the current user may do, and that user owns the
        // file, so the User flags are listed to match what is read back.
        const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                 QFileDevice::WriteUser;
        QVERIFY(QFile::setPermissions(path, permissions));
        // The permissions are read back and used as the measure, because the system may not store
        // them as they were set.
        const auto before = QFileInfo(path).permissions();
#ifndef Q_OS_WIN
        // Windows has no group and other bits: it reports them all alike.
        QCOMPARE(before, permissions);
#endif
        QVERIFY(test_support::save_document(path, hotkeys::ConfigDocument()).ok);
        QCOMPARE(QFileInfo(path).permissions(), before);
    }

#ifdef Q_OS_UNIX
    // A save keeps what the old file was to its names and its owner: the same owner, group and
    // mode, and every name, a hard link or a symbolic link, sees the new content. Saved by root
    // (or through sudo) a user's file stays the user's.
    void save_keeps_owner_and_names_data() {
        // In chown an id of -1 means "leave as it is", so the value can be passed on without a
        // special case.
        QTest::addColumn<int>("uid"); // -1: the test's own
        QTest::addColumn<int>("gid"); // -1: the test's own
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("second_link"); // a hard link beside the file
        QTest::addColumn<bool>("symlink");     // config.json links to real/settings.json
        const int nobody = 65534;
        const struct {
            const char* name;
            int uid;
            int gid;
            int mode;
            bool second_link;
            bool symlink;
        } cases[] = {
            {"a plain file", -1, -1, 0600, false, false},
            {"another owner", nobody, nobody, 0600, false, false},
            {"another group", -1, nobody, 0640, false, false},
            {"two hard links", -1, -1, 0600, true, false},
            {"a symbolic link to a file with two hard links", -1, -1, 0640, true, true},
            {"another owner, two hard links", nobody, nobody, 0600, true, false},
        };
        for (const auto& c : cases)
            QTest::newRow(c.name) << c.uid << c.gid << c.mode << c.second_link << c.symlink;
    }
    // Sets up the file with its owner, mode and links, saves through config.json, and compares the
    // file's status and each of its names with the state before.
    void save_keeps_owner_and_names() {
        QFETCH(int, uid);
        QFETCH(int, gid);
        QFETCH(int, mode);
        QFETCH(bool, second_link);
        QFETCH(bool, symlink);
        if ((uid != -1 || gid != -1) && ::geteuid() != 0)
            QSKIP("Giving a file to another owner or group needs root.");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("real"));
        const QString config = dir.filePath("config.json");
        const QString target = symlink ? dir.filePath("real/settings.json") : config;
        // The second name lies in the same folder as the file itself, which for the symbolic link
        // is real and not the folder of config.json.
        const QString other = QFileInfo(target).absolutePath() + "/backup.json";
        write_file(target, "{\"api_key\": \"old\", \"modes\": []}");
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        QCOMPARE(::chown(QFile::encodeName(target).constData(), uid_t(uid), gid_t(gid)), 0);
        if (second_link)
            QCOMPARE(
                ::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()),
                0);
        if (symlink)
            QVERIFY(QFile::link("real/settings.json", config));
        const struct stat before = status_of(target);
        // Both folders are listed, since a temporary file could be left beside the link or beside
        // the file it leads to.
        const QStringList names_before = entries(dir.path()) + entries(dir.filePath("real"));

        const auto document = test_support::document_of(R"({"api_key": "new", "modes": []})");
        const auto saved = test_support::save_document(config, document);
        QVERIFY2(saved.ok, qPrintable(saved.error));

        const QByteArray expected = QByteArray::fromStdString(ConfigFile::serialize(document));
        // The same content is read through each name. A save that renamed a new file over the
        // target would leave backup.json with the old bytes, and the link count below would be 1
        // and not 2.
        QCOMPARE(read_file(config), expected);
        QCOMPARE(read_file(target), expected);
        if (second_link)
            QCOMPARE(read_file(other), expected);
        QCOMPARE(QFileInfo(config).isSymLink(), symlink);
        if (symlink)
            QCOMPARE(QFileInfo(config).symLinkTarget(), target);
        const struct stat after = status_of(target);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        // The mask keeps the permission, set-id and sticky bits and drops the bits for the file
        // type, which st_mode also holds.
        QCOMPARE(after.st_mode & 07777, mode_t(mode));
        QCOMPARE(after.st_nlink, second_link ? nlink_t(2) : nlink_t(1));
        QCOMPARE(entries(dir.path()) + entries(dir.filePath("real")), names_before);
    }

#endif

    // Each link stays a link to what it pointed to, and the file at the end of the chain gets the
    // new content.
    void save_through_symlinks_keeps_the_links_data() {
        QTest::addColumn<QStringList>("chain"); // config.json first, each a link to the next
        QTest::newRow("one link") << QStringList{"config.json", "real/settings.json"};
        QTest::newRow("two links") << QStringList{"config.json", "mid.json", "real/settings.json"};
    }
    void save_through_symlinks_keeps_the_links() {
        QFETCH(QStringList, chain);
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes Windows shortcuts (.lnk), plain files the system does not follow");
#endif
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("real"));
        const QString target = dir.filePath(chain.last());
        write_file(target, "{}");
        // Stops one short of the end, as the last entry is the file. The links all lie in the top
        // folder, so the relative target real/settings.json is found from there.
        for (int i = 0; i + 1 < chain.size(); ++i)
            QVERIFY(QFile::link(chain[i + 1], dir.filePath(chain[i])));

        const auto saved =
            test_support::save_document(dir.filePath("config.json"), hotkeys::ConfigDocument());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        for (int i = 0; i + 1 < chain.size(); ++i) {
            const QFileInfo link(dir.filePath(chain[i]));
            QVERIFY2(link.isSymLink(), qPrintable(chain[i]));
            // symLinkTarget gives the next step and not the end of the chain: with two links
            // config.json must still lead to mid.json. A save that shortened the chain would fail
            // here.
            QCOMPARE(link.symLinkTarget(), dir.filePath(chain[i + 1]));
        }
        QCOMPARE(read_file(target), written_form("{\n  \"api_key\": \"\",\n  \"modes\": []\n}"));
        // What the top folder should hold: every link of the chain and the folder real, but not
        // the file inside it. Sorting matches the order in which entries() lists the names.
        QStringList top = chain.mid(0, chain.size() - 1);
        top << "real";
        top.sort();
        QCOMPARE(entries(dir.path()), top);
        // The folder of the target is checked as well, since a temporary file for the new content
        // could be left there.
        QCOMPARE(entries(dir.filePath("real")), QStringList{"settings.json"});
    }
};

// Starts a QCoreApplication without a GUI, so these tests run without a display.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "test_config_file.moc"
