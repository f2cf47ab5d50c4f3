// Saving config.json where Windows differs: files marked read-only, files another program holds
// open without sharing, and the line breaks of what is written. (The fault injection of
// test_save_faults relies on the dynamic linker of Linux and is not built here.)
#include "documents.h"
#include "storage/config_file.h"
#include "storage/save_journal.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <qt_windows.h>

#include <cerrno>

namespace ConfigFile = hotkeys::ConfigFile;

namespace {

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const QByteArray old_content = "{\"modes\": []}";

} // namespace

class TestWindowsSave : public QObject {
    Q_OBJECT

private slots:
    // Every line ends in CR LF, and no LF stands alone: Windows programs (Notepad among them)
    // expect that.
    void lines_end_in_cr_lf() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        hotkeys::ConfigDocument document;
        document.append("a", "f1", "two\nlines");
        const auto saved = test_support::save_document(path, document);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const QByteArray bytes = read_file(path);
        QCOMPARE(bytes.count("\r\n"), 9);
        QCOMPARE(bytes.count('\n'), 9);
        QCOMPARE(bytes.count('\r'), 9);
        // A line break inside a prompt stays an escape in the text, not a line of the file.
        QVERIFY(bytes.contains("\"two\\nlines\""));
        QCOMPARE(QByteArray::fromStdString(ConfigFile::serialize(document)), bytes);
    }

    // The read-only attribute refuses the save with Windows' own reason; the file is kept and no
    // temporary file is left behind.
    void read_only_file_is_refused_with_the_system_reason() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, old_content);
        QVERIFY(
            SetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                               FILE_ATTRIBUTE_READONLY));
        const auto result = test_support::save_document(path, hotkeys::ConfigDocument());
        QVERIFY(!result.ok);
        QCOMPARE(result.error, system_reason(EACCES, windows_access_denied));
        QCOMPARE(read_file(path), old_content);
        QCOMPARE(entries(dir.path()), QStringList{"config.json"});
        QVERIFY(
            SetFileAttributesW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                               FILE_ATTRIBUTE_NORMAL));
    }

    // Another program holds the file open and shares it with nobody (as some editors do): the
    // new file cannot replace it. The save fails with a reason, keeps the old file and leaves no
    // temporary file; once the other program lets go, the next save succeeds.
    void file_held_open_by_another_program() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, old_content);
        const HANDLE held =
            CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                        GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const auto refused = test_support::save_document(path, hotkeys::ConfigDocument());
        CloseHandle(held);
        QVERIFY(!refused.ok);
        QVERIFY(!refused.error.isEmpty());
        QCOMPARE(read_file(path), old_content);
        QCOMPARE(entries(dir.path()), QStringList{"config.json"});

        const auto saved = test_support::save_document(path, hotkeys::ConfigDocument());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QCOMPARE(read_file(path), written_form("{\n  \"api_key\": \"\",\n  \"modes\": []\n}"));
    }

    // The journal of a rewrite in place: a whole one puts the old bytes back over a torn file,
    // one cut short is removed and the file left as it is. Temporary files of the saves' naming
    // that no save holds open go too.
    void interrupted_save_is_undone_data() {
        QTest::addColumn<bool>("whole");
        QTest::newRow("a whole journal") << true;
        QTest::newRow("a journal cut short") << false;
    }
    void interrupted_save_is_undone() {
        QFETCH(bool, whole);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, old_content);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            hotkeys::SaveJournal journal(path);
            QString error;
            QCOMPARE(journal.write(file.handle(),
                                   std::string_view(old_content.constData(), old_content.size()),
                                   error),
                     hotkeys::SaveJournal::Written::Kept);
        }
        const QString journal_path = hotkeys::SaveJournal::path_for(path);
        if (!whole) {
            const QByteArray bytes = read_file(journal_path);
            write_file(journal_path, bytes.left(bytes.size() - 1));
        }
        const QByteArray torn = "{\"modes\": [{\"name\": \"x\"}]}";
        write_file(path, torn);
        // A save's own temporary file, and one QSaveFile named, go; the user's copies stay.
        write_file(dir.filePath("config.json.saving-Ab12Cd"), old_content);
        write_file(dir.filePath("config.json.aBcDeF"), old_content);
        write_file(dir.filePath("config.json.Ab12C"), old_content);
        write_file(dir.filePath("config.json.backup"), old_content);

        const auto recovery = ConfigFile::recover_interrupted_save(path);
        QCOMPARE(recovery.restored, whole);
        QCOMPARE(read_file(path), whole ? old_content : torn);
        QCOMPARE(entries(dir.path()),
                 QStringList({"config.json", "config.json.Ab12C", "config.json.backup"}));
    }
};

QTEST_GUILESS_MAIN(TestWindowsSave)
#include "test_windows_save.moc"
