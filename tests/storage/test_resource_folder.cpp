// The resource folder is the one the system names, byte for byte: a folder whose name is not
// UTF-8 is refused rather than taken for its look-alike (the name Qt would decode it to), and a
// working directory that was deleted is not taken for "/" or for a folder made since.
#include "gui/settings_app.h"
#include "platform/service_launcher.h"
#include "scripted_dialogs.h"
#include "storage/resource_path.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <QWidget>

#include "test_files.h"

#include <sys/stat.h>
#include <unistd.h>

using hotkeys::ResourceBase;
using hotkeys::SettingsApp;

namespace {

const QByteArray latin1_name = "caf\xE9";
// What Qt decodes the Latin-1 name to, as UTF-8: "caf" and U+FFFD.
const QByteArray look_alike_name = "caf\xEF\xBF\xBD";
const QByteArray settings =
    R"({"api_key": "k", "modes": [{"name": "A", "hotkey": "a", "prompt": "p"}]})";

QByteArray join(const QByteArray& folder, const char* name) {
    return folder + '/' + name;
}

bool exists(const QByteArray& path) {
    struct stat info;
    return ::stat(path.constData(), &info) == 0;
}

// The bytes of the file at `path`, named as bytes.
QByteArray read_bytes(const QByteArray& path) {
    FILE* file = std::fopen(path.constData(), "rb");
    if (file == nullptr)
        return {};
    QByteArray bytes;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(count));
    std::fclose(file);
    return bytes;
}

bool write_bytes(const QByteArray& path, const QByteArray& bytes) {
    FILE* file = std::fopen(path.constData(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) ==
                         std::size_t(bytes.size());
    return std::fclose(file) == 0 && written;
}

bool install_service(const QByteArray& folder) {
    const QByteArray service = join(folder, "main_hotkeys");
    return write_bytes(service, read_file(QStringLiteral(STAND_IN_SERVICE))) &&
           ::chmod(service.constData(), 0755) == 0;
}

QStringList take(ScriptedDialogs& dialogs) {
    QStringList result;
    for (const auto& shown : dialogs.shown)
        result << shown.kind + ": " + shown.title + ": " + shown.text;
    dialogs.shown.clear();
    return result;
}

// Keeps the working directory of the test as it was.
struct BackHome {
    QByteArray home;
    BackHome() {
        char buffer[4096];
        home = ::getcwd(buffer, sizeof buffer);
    }
    ~BackHome() { (void)::chdir(home.constData()); }
};

} // namespace

class TestResourceFolder : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QByteArray latin1_;
    QByteArray look_alike_;

    // Each folder holds config.json and the stand-in service.
    void make_folders() {
        QVERIFY(root_.isValid());
        const QByteArray root = QFile::encodeName(QDir(root_.path()).canonicalPath());
        latin1_ = join(root, latin1_name);
        look_alike_ = join(root, look_alike_name);
        for (const QByteArray& folder : {latin1_, look_alike_}) {
            QVERIFY(::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST);
            QVERIFY(write_bytes(join(folder, "config.json"), settings));
            QVERIFY(install_service(folder));
            (void)::unlink(join(folder, "main_hotkeys.record").constData());
        }
    }
    // Neither folder holds more than it was given, nor a changed config.json.
    void check_untouched() {
        for (const QByteArray& folder : {latin1_, look_alike_}) {
            QCOMPARE(read_bytes(join(folder, "config.json")), settings);
            QVERIFY2(!exists(join(folder, "main_hotkeys.record")), folder.constData());
        }
    }

private slots:
    void init() { make_folders(); }
    // QTemporaryDir cannot name the Latin-1 folder to remove it: its files go by their bytes.
    void cleanupTestCase() {
        for (const QByteArray& folder : {latin1_, look_alike_}) {
            for (const char* name :
                 {"config.json", "main_hotkeys", "main_hotkeys.record", "main_hotkeys.config"})
                (void)::unlink(join(folder, name).constData());
            QCOMPARE(::rmdir(folder.constData()), 0);
        }
    }

    void names_that_are_not_utf8_are_refused_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown"); // empty where the folder is used
        QTest::newRow("ASCII") << QByteArray("/tmp/modes") << QString();
        QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xC3\xA9") << QString();
        QTest::newRow("the look-alike itself") << look_alike_name << QString();
        QTest::newRow("Latin-1") << QByteArray("/tmp/caf\xE9") << QString("/tmp/caf\\xE9");
        QTest::newRow("overlong slash")
            << QByteArray("/tmp/a\xC0\xAF") << QString("/tmp/a\\xC0\\xAF");
        QTest::newRow("surrogate")
            << QByteArray("/tmp/\xED\xA0\x80") << QString("/tmp/\\xED\\xA0\\x80");
        QTest::newRow("cut short") << QByteArray("/tmp/\xE2\x82/x") << QString("/tmp/\\xE2\\x82/x");
    }
    void names_that_are_not_utf8_are_refused() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        for (const bool packaged : {false, true}) {
            const ResourceBase base = hotkeys::resource_base_from_bytes(name, packaged);
            QCOMPARE(base.packaged, packaged);
            if (shown.isEmpty()) {
                QCOMPARE(QFile::encodeName(base.path), name);
                QVERIFY(base.problem.isEmpty());
                continue;
            }
            QVERIFY(!base.usable());
            QVERIFY(hotkeys::resource_path(base, "config.json").isEmpty());
            QVERIFY2(base.problem.contains(", " + shown + ", has a name that is not valid UTF-8"),
                     qPrintable(base.problem));
            QVERIFY2(base.remedy.contains("Rename"), qPrintable(base.remedy));
        }
    }

    // Started in the Latin-1 folder, the program says so and ends: it neither reads nor saves
    // nor launches anything, there or in the look-alike.
    void start_up_in_a_folder_that_is_not_utf8_is_refused_data() {
        QTest::addColumn<bool>("in_background");
        QTest::newRow("read on the window's thread") << false;
        QTest::newRow("read on a thread of its own") << true;
    }
    void start_up_in_a_folder_that_is_not_utf8_is_refused() {
        QFETCH(bool, in_background);
        const BackHome back;
        QCOMPARE(::chdir(latin1_.constData()), 0);
        ScriptedDialogs dialogs;
        QWidget root;
        auto* app = in_background
                        ? new SettingsApp(&root, &dialogs, SettingsApp::load_in_background())
                        : new SettingsApp(&root, &dialogs);
        const QStringList shown = take(dialogs);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("error: Error: The folder the program was started from, " +
                                     QFile::decodeName(latin1_.left(latin1_.size() - 1)) +
                                     "\\xE9, has a name that is not valid UTF-8"),
                 qPrintable(shown[0]));
        QVERIFY2(shown[0].contains("The program closes now, without opening its window. Rename "
                                   "the folder"),
                 qPrintable(shown[0]));
        QVERIFY(!app->is_usable());
        QCOMPARE(app->document().size(), std::size_t(0));

        // Neither a save nor a launch reaches any folder.
        app->save_config();
        app->launch_hotkey_service();
        take(dialogs);
        check_untouched();
    }

    // The window was opened elsewhere, and its working directory is the Latin-1 folder at the
    // launch: nothing is started, and the look-alike's service least of all.
    void launch_from_a_folder_that_is_not_utf8_is_refused() {
        const BackHome back;
        QTemporaryDir home;
        QVERIFY(QDir::setCurrent(home.path()));
        ScriptedDialogs dialogs;
        QWidget root;
        new SettingsApp(&root, &dialogs);
        root.show();
        take(dialogs);
        QCOMPARE(::chdir(latin1_.constData()), 0);
        root.findChild<QPushButton*>("launch_button")->click();

        const QStringList shown = take(dialogs);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], "information: Success: Configuration saved to config.json!");
        QVERIFY2(shown[1].startsWith("error: Error: Failed to start the hotkey service:\nThe "
                                     "folder the program was started from, "),
                 qPrintable(shown[1]));
        QVERIFY2(shown[1].contains("\\xE9, has a name that is not valid UTF-8"),
                 qPrintable(shown[1]));
        QVERIFY(root.isVisible());
        check_untouched();
    }

    // A working directory deleted, or deleted and made again, is no folder to use: not "/" and
    // not the new folder of the same name.
    void deleted_working_directory_is_no_resource_base_data() {
        QTest::addColumn<bool>("made_again");
        QTest::newRow("deleted") << false;
        QTest::newRow("deleted and made again") << true;
    }
    void deleted_working_directory_is_no_resource_base() {
        QFETCH(bool, made_again);
        const BackHome back;
        const QByteArray folder = join(QFile::encodeName(root_.path()), "gone");
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        QCOMPARE(::chdir(folder.constData()), 0);
        QCOMPARE(::rmdir(folder.constData()), 0);
        if (made_again)
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);

        const ResourceBase base = hotkeys::find_resource_base();
        QVERIFY(!base.usable());
        QVERIFY2(base.problem.contains("no longer exists"), qPrintable(base.problem));
        QCOMPARE(hotkeys::resource_path("config.json"), QString());
        QCOMPARE(hotkeys::ServiceLauncher::service_path(), QString());
        (void)::rmdir(folder.constData());
    }

    // The window's folder is deleted and made again, with a service in it, while the window is
    // open: Save & Launch saves to config.json's path and then starts nothing.
    void launch_after_the_folder_was_made_again_starts_nothing() {
        const BackHome back;
        const QByteArray folder = join(QFile::encodeName(root_.path()), "again");
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        QVERIFY(write_bytes(join(folder, "config.json"), settings));
        QCOMPARE(::chdir(folder.constData()), 0);
        ScriptedDialogs dialogs;
        QWidget root;
        new SettingsApp(&root, &dialogs);
        root.show();
        QVERIFY(take(dialogs).isEmpty());

        QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        QVERIFY(install_service(folder));
        root.findChild<QPushButton*>("launch_button")->click();

        const QStringList shown = take(dialogs);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], "information: Success: Configuration saved to config.json!");
        QVERIFY2(shown[1].startsWith("error: Error: Failed to start the hotkey service:\nThe "
                                     "folder the program was started from no longer exists"),
                 qPrintable(shown[1]));
        QVERIFY(root.isVisible());
        QVERIFY(!exists(join(folder, "main_hotkeys.record")));
    }
};

QTEST_MAIN(TestResourceFolder)
#include "test_resource_folder.moc"
