// Loading and saving config.json on disk.
#include "config_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "test_files.h"

namespace ConfigFile = hotkeys::ConfigFile;
using hotkeys::Json;

namespace {

// Names in `dir` other than the ones expected, e.g. a temporary file left behind.
QStringList entries(const QString& dir) {
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot is
    // caught. Leaving out "." and ".." makes an empty directory give an empty list, and sorting by
    // name lets callers compare with a fixed list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test works in a QTemporaryDir of its own, deleted when the test returns, so the tests share
// no files and can run in any order. A failed QCOMPARE or QVERIFY returns from the test function
// at once, so later checks may rely on earlier ones.
class TestConfigFile : public QObject {
    Q_OBJECT

private slots:
    void missing_file_gives_default_document() {
        QTemporaryDir dir;
        const auto result = ConfigFile::load(dir.filePath("config.json"));
        QCOMPARE(result.status, ConfigFile::LoadStatus::Missing);
        QCOMPARE(result.document, hotkeys::default_document());
        // Loading alone must not create the file.
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void default_document_is_written_as_four_lines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        const auto saved = ConfigFile::save(path, hotkeys::default_document());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(read_file(path), written_form("{\n  \"api_key\": \"\",\n  \"modes\": []\n}"));
        // Comparing the whole listing, not just looking for config.json, shows that the save left
        // nothing else behind.
        QCOMPARE(entries(dir.path()), QStringList{"config.json"});
    }

    void load_then_save_keeps_everything_and_is_stable() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        // Each part is easy to lose on the way: keys out of alphabetical order, keys besides the
        // usual ones ("x", "extra", "z"), a fraction, a null, and escapes for a quote, a
        // backslash, an accented letter and a surrogate pair. The last number is 2^64 - 1, the
        // largest unsigned 64-bit integer, which a double cannot hold exactly.
        const QByteArray original =
            "{\"x\": {\"k\": [1, 2.5, null]}, \"api_key\": \"s\\u00e9cr\\\\et\\\"\", "
            "\"modes\": [{\"name\": \"a\", \"extra\": true, \"hotkey\": \"f1\", \"prompt\": "
            "\"\\ud83d\\ude00\"}], \"z\": 18446744073709551615}";
        write_file(path, original);
        const auto loaded = ConfigFile::load(path);
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Loaded);
        QVERIFY(ConfigFile::save(path, loaded.document).ok);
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
        QCOMPARE(reloaded.document, loaded.document);
        QVERIFY(ConfigFile::save(path, reloaded.document).ok);
        QCOMPARE(read_file(path), first);
    }

    // Qt Test runs this slot first, then the slot of the same name without "_data" once for each
    // row. The column names must match the QFETCH names there.
    void unusable_files_are_refused_and_left_alone_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected_parts");
        QTest::newRow("syntax error") << QByteArray("{\n  \"modes\": [,]\n}")
                                      << QStringList{"Line 2, column 13", "Syntax error"};
        // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it. It is the 17th
        // byte of the line, after 13 up to the opening quote and 3 for "caf".
        QTest::newRow("not UTF-8") << QByteArray("{\"api_key\": \"caf\xe9\"}")
                                   << QStringList{"Line 1, column 17", "UTF-8"};
        QTest::newRow("top level array")
            << QByteArray("[]") << QStringList{"The top level is an array, not an object."};
        QTest::newRow("top level string")
            << QByteArray("\"x\"") << QStringList{"The top level is a string, not an object."};
        QTest::newRow("modes not an array") << QByteArray("{\"modes\": {}}")
                                            << QStringList{"\"modes\" is an object, not an array."};
        QTest::newRow("modes null")
            << QByteArray("{\"modes\": null}") << QStringList{"\"modes\" is null, not an array."};
        // About 10^20, above the unsigned 64-bit limit of roughly 1.8 * 10^19. Read as a double it
        // would be rounded, and a later save would write another number.
        QTest::newRow("integer too large") << QByteArray("{\"n\": 99999999999999999999}")
                                           << QStringList{"99999999999999999999", "too large"};
        // The line breaks in the expected part require the message to stand on a line of its own.
        QTest::newRow("empty file") << QByteArray() << QStringList{"\nconfig.json is empty.\n"};
    }
    void unusable_files_are_refused_and_left_alone() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected_parts);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, content);
        const auto result = ConfigFile::load(path);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Invalid);
        QVERIFY2(result.problem.contains(path), qPrintable(result.problem));
        for (const QString& part : expected_parts)
            QVERIFY2(result.problem.contains(part), qPrintable(result.problem));
        // A refused file keeps its exact bytes, so its content can still be repaired by hand.
        QCOMPARE(read_file(path), content);
    }

    void unreadable_path_is_refused() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        // A directory under the file's name fails to read even for a privileged user, whom removed
        // read permissions would not stop. The path exists, so the status must differ from
        // Missing.
        QVERIFY(QDir(dir.path()).mkdir("config.json"));
        const auto result = ConfigFile::load(path);
        QCOMPARE(result.status, ConfigFile::LoadStatus::Unreadable);
        QVERIFY2(result.problem.startsWith("Cannot read " + path + ":\n"),
                 qPrintable(result.problem));
    }

    void failed_save_reports_reason_and_keeps_old_file_data() {
        QTest::addColumn<QString>("relative_path");
        QTest::addColumn<bool>("directory_in_place");
        QTest::addColumn<QString>("reason");
        // Windows has no "is a directory": opening one as a file is denied access there.
        QTest::newRow("a directory where the file should be")
            << "config.json" << true << system_reason(EISDIR, windows_access_denied);
        // Saving does not create the parent directory.
        QTest::newRow("a missing directory")
            << "missing/config.json" << false << system_reason(ENOENT, windows_path_not_found);
    }
    void failed_save_reports_reason_and_keeps_old_file() {
        QFETCH(QString, relative_path);
        QFETCH(bool, directory_in_place);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(relative_path);
        if (directory_in_place)
            QVERIFY(QDir(dir.path()).mkpath(relative_path));
        // Taken after the directory is made, so the list holds "config.json" in the first row and
        // nothing in the second. The same list afterwards rules out both a leftover temporary file
        // and a newly made "missing" directory.
        const QStringList before = entries(dir.path());
        const auto result = ConfigFile::save(path, hotkeys::default_document());
        QVERIFY(!result.ok);
        // The system's text for the failure, nothing else.
        QCOMPARE(result.error, reason);
        QCOMPARE(entries(dir.path()), before);
    }

    void save_keeps_permissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, "{}");
        // Mode 0640 on Unix, which differs from the 0644 a new file gets under the common umask
        // 022 and from the 0600 usual for temporary files. The User flags are there because Qt
        // also reports the current user's own rights, and the comparison below is exact.
        const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                 QFileDevice::WriteUser;
        QVERIFY(QFile::setPermissions(path, permissions));
        const auto before = QFileInfo(path).permissions();
#ifndef Q_OS_WIN
        // Windows has no group and other bits: it reports them all alike.
        QCOMPARE(before, permissions);
#endif
        QVERIFY(ConfigFile::save(path, hotkeys::default_document()).ok);
        // A new QFileInfo is needed, since one object caches what it has read.
        QCOMPARE(QFileInfo(path).permissions(), before);
    }

    // Each link stays a link to what it pointed to, and the file at the end of the chain gets the
    // new content.
    void save_through_symlinks_keeps_the_links_data() {
        QTest::addColumn<QStringList>("chain"); // config.json first, each a link to the next
        QTest::newRow("one link") << QStringList{"config.json", "real/settings.json"};
        // With two links, a save that followed only the first would put a plain file in place of
        // mid.json.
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
        // The link texts are relative, so they resolve against the directory of the link, not the
        // working directory. The first link of two is made before mid.json exists, which symlinks
        // allow.
        for (int i = 0; i + 1 < chain.size(); ++i)
            QVERIFY(QFile::link(chain[i + 1], dir.filePath(chain[i])));

        const auto saved =
            ConfigFile::save(dir.filePath("config.json"), hotkeys::default_document());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        for (int i = 0; i + 1 < chain.size(); ++i) {
            const QFileInfo link(dir.filePath(chain[i]));
            QVERIFY2(link.isSymLink(), qPrintable(chain[i]));
            // symLinkTarget gives the next step as an absolute path, not the end of the chain:
            // config.json must still lead to mid.json in the second row.
            QCOMPARE(link.symLinkTarget(), dir.filePath(chain[i + 1]));
        }
        QCOMPARE(read_file(target), written_form("{\n  \"api_key\": \"\",\n  \"modes\": []\n}"));
        // All of the chain but its last entry lies at the top, beside "real". Sorting matches the
        // name order of entries().
        QStringList top = chain.mid(0, chain.size() - 1);
        top << "real";
        top.sort();
        QCOMPARE(entries(dir.path()), top);
        // The target's directory is checked as well, since a temporary file could have been left
        // there instead.
        QCOMPARE(entries(dir.filePath("real")), QStringList{"settings.json"});
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "test_config_file.moc"
