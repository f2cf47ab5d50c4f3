// What a save cut short leaves, and what the next start and the next save make of it: a journal
// of a rewrite in place puts the old bytes back when it is whole and is only removed when it is
// torn; a temporary file of the saves' naming is removed unless a save under way holds it. And
// what a save keeps of the old file besides its bytes: its ACL and extended attributes.
#include "gui/settings_app.h"
#include "scripted_dialogs.h"
#include "storage/config_file.h"
#include "storage/save_journal.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ConfigFile = hotkeys::ConfigFile;
using hotkeys::SaveJournal;
using hotkeys::SettingsApp;

namespace {

const QByteArray old_text = "{\"api_key\": \"old-key\", \"modes\": [{\"name\": \"Translate\", "
                            "\"hotkey\": \"ctrl+alt+t\", \"prompt\": \"Translate.\"}]}\n";
// What a rewrite cut short may leave: the new text's head over the old text's tail.
const QByteArray torn_text = "{\n  \"api_key\": \"new-key\",\n  \"modes\": [\n    {\n      "
                             "\"name\": \"Translate\", \"hotkey\": \"ctrl+alt+t\", \"prompt\": "
                             "\"Translate.\"}]}\n";

const QString restored_title = QStringLiteral("Settings Restored");
const QString restored_text = QStringLiteral("config.json was being saved when the program "
                                             "stopped. Its settings from before that save were "
                                             "put back.");

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList names_in(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Leaves a whole journal of `old` beside `file`, as a save killed during its rewrite does.
void leave_journal(const QString& file, const QByteArray& old) {
    QFile opened(file);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    SaveJournal journal(file);
    QString error;
    QCOMPARE(journal.write(opened.handle(), std::string_view(old.constData(), old.size()), error),
             SaveJournal::Written::Kept);
    // Not removed: the journal outlives the object, as it outlives a killed process.
}

// Holds a file locked as a save under way does.
class HeldLock {
public:
    explicit HeldLock(const QString& path)
        : fd_(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// The extended attributes of `path`, the ACL among them, by name.
std::map<std::string, QByteArray> attributes_of(const QString& path) {
    std::map<std::string, QByteArray> attributes;
    const QByteArray name = encoded(path);
    char list[4096];
    const ssize_t size = ::listxattr(name.constData(), list, sizeof list);
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(list + at)) + 1) {
        char value[4096];
        const ssize_t length = ::getxattr(name.constData(), list + at, value, sizeof value);
        attributes[list + at] = QByteArray(value, int(std::max<ssize_t>(length, 0)));
    }
    return attributes;
}

// An access ACL in the kernel's form: its owner may read and write, `reader` (a user) may read,
// the owning group and others nothing.
QByteArray access_acl(uid_t reader) {
    QByteArray acl;
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += char((value >> (8 * i)) & 0xff);
    };
    put(2, 4); // version
    const std::uint32_t undefined = 0xffffffff;
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, undefined},
                   {0x02, 4, reader},
                   {0x04, 0, undefined},
                   {0x10, 4, undefined},
                   {0x20, 0, undefined}};
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.perm, 2);
        put(entry.id, 4);
    }
    return acl;
}

} // namespace

class TestSaveRecovery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { start_dir = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(start_dir); }

    // Beside config.json, this user's temporary files of the saves' naming ("config.json.saving-"
    // and six letters or digits) hold a whole copy of the settings: they go. Anything else stays,
    // the user's own copies among them, and so does a temporary file that a save under way holds
    // locked.
    void leftovers_of_saves_are_removed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // file, folder, link, other name, locked, other user
        QTest::addColumn<bool>("removed");
        QTest::newRow("a temporary file") << "config.json.saving-Ab12Cd"
                                          << "file" << true;
        QTest::newRow("a temporary file of digits") << "config.json.saving-000000"
                                                    << "file" << true;
        QTest::newRow("five characters") << "config.json.saving-Ab12C"
                                         << "file" << false;
        QTest::newRow("seven characters") << "config.json.saving-Ab12Cde"
                                          << "file" << false;
        QTest::newRow("not a letter or digit") << "config.json.saving-Ab-2Cd"
                                               << "file" << false;
        QTest::newRow("the user's backup") << "config.json.backup"
                                           << "file" << false;
        QTest::newRow("the user's copy of before") << "config.json.Before"
                                                   << "file" << false;
        QTest::newRow("six characters after the name alone") << "config.json.Ab12Cd"
                                                             << "file" << false;
        QTest::newRow("another file's") << "backup.json.saving-Ab12Cd"
                                        << "file" << false;
        QTest::newRow("a folder") << "config.json.saving-Ab12Cd"
                                  << "folder" << false;
        QTest::newRow("a symbolic link") << "config.json.saving-Ab12Cd"
                                         << "link" << false;
        QTest::newRow("another name of config.json") << "config.json.saving-Ab12Cd"
                                                     << "other name" << false;
        QTest::newRow("held by a save under way") << "config.json.saving-Ab12Cd"
                                                  << "locked" << false;
        QTest::newRow("another user's") << "config.json.saving-Ab12Cd"
                                        << "other user" << false;
    }
    void leftovers_of_saves_are_removed() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        if (kind == "other user" && ::geteuid() != 0)
            QSKIP("Giving a file to another user needs root.");
        QTemporaryDir base;
        const QString dir = QDir(base.path()).canonicalPath();
        const QString config = dir + "/config.json";
        write_file(config, old_text);
        const QString path = dir + '/' + name;
        std::unique_ptr<HeldLock> lock;
        if (kind == "folder") {
            QVERIFY(QDir(dir).mkdir(name));
        } else if (kind == "link") {
            QVERIFY(QFile::link(config, path));
        } else if (kind == "other name") {
            QCOMPARE(::link(encoded(config).constData(), encoded(path).constData()), 0);
        } else {
            write_file(path, old_text);
            if (kind == "locked") {
                lock = std::make_unique<HeldLock>(path);
                QVERIFY(lock->locked());
            }
            if (kind == "other user")
                QCOMPARE(::chown(encoded(path).constData(), 65534, 65534), 0);
        }

        const auto recovery = ConfigFile::recover_interrupted_save(config);
        QVERIFY(!recovery.restored);
        QVERIFY(recovery.error.isEmpty());
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(read_file(config), old_text);
    }

    // Through a symbolic link, the file saved is the one at its end: its leftovers are looked
    // for beside it, by its name.
    void leftovers_beside_the_linked_file_are_removed() {
        QTemporaryDir base;
        const QString root = QDir(base.path()).canonicalPath();
        QVERIFY(QDir(root).mkpath("settings"));
        QVERIFY(QDir(root).mkpath("real"));
        const QString target = root + "/real/settings.json";
        write_file(target, old_text);
        QVERIFY(QFile::link(target, root + "/settings/config.json"));
        write_file(root + "/real/settings.json.saving-Ab12Cd", old_text);
        ConfigFile::recover_interrupted_save(root + "/settings/config.json");
        QCOMPARE(names_in(root + "/real"), QStringList{"settings.json"});
        QCOMPARE(names_in(root + "/settings"), QStringList{"config.json"});
    }

    // A journal beside config.json: a whole one puts its old bytes back over whatever the file
    // holds (a rewrite may have been torn); one that is cut short or damaged was written before
    // the file was touched, and is only removed. A journal that another save holds locked, one
    // of another user, and a symbolic link in the journal's place are left alone.
    void journal_is_recovered_data() {
        QTest::addColumn<QString>("journal"); // how the journal differs from a whole one
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a whole journal") << "whole" << true << false;
        QTest::newRow("cut short by one byte") << "short by 1" << false << false;
        QTest::newRow("cut short in the old bytes") << "half" << false << false;
        QTest::newRow("only its header") << "header" << false << false;
        QTest::newRow("empty") << "empty" << false << false;
        QTest::newRow("an old byte changed") << "changed byte" << false << false;
        QTest::newRow("another file's") << "another file" << false << false;
        // An editor saved config.json by renaming a new file over it after the crash: its text
        // is not the torn one, and stays.
        QTest::newRow("config.json replaced since") << "replaced" << false << false;
        QTest::newRow("held by a save under way") << "locked" << false << true;
        QTest::newRow("another user's") << "other user" << false << true;
        QTest::newRow("a symbolic link to a whole journal") << "link" << false << true;
    }
    void journal_is_recovered() {
        QFETCH(QString, journal);
        QFETCH(bool, restored);
        QFETCH(bool, kept);
        if (journal == "other user" && ::geteuid() != 0)
            QSKIP("Giving a file to another user needs root.");
        QTemporaryDir base;
        const QString dir = QDir(base.path()).canonicalPath();
        const QString config = dir + "/config.json";
        const QString journal_path = SaveJournal::path_for(config);
        write_file(config, old_text);
        if (journal == "another file") {
            write_file(dir + "/other.json", old_text);
            leave_journal(dir + "/other.json", old_text);
            QVERIFY(QFile::rename(SaveJournal::path_for(dir + "/other.json"), journal_path));
            QVERIFY(QFile::remove(dir + "/other.json"));
        } else if (journal == "link") {
            QVERIFY(QDir(dir).mkdir("elsewhere"));
            write_file(dir + "/elsewhere/config.json", old_text);
            leave_journal(dir + "/elsewhere/config.json", old_text);
            QVERIFY(QFile::link(dir + "/elsewhere/config.json-journal", journal_path));
        } else {
            leave_journal(config, old_text);
        }
        if (QTest::currentTestFailed())
            return;
        QByteArray whole = read_file(journal_path);
        if (journal == "short by 1")
            write_file(journal_path, whole.left(whole.size() - 1));
        else if (journal == "half")
            write_file(journal_path, whole.left(whole.size() - old_text.size() / 2));
        else if (journal == "header")
            write_file(journal_path, whole.left(whole.size() - old_text.size() - 8));
        else if (journal == "empty")
            write_file(journal_path, {});
        else if (journal == "changed byte")
            write_file(journal_path, whole.replace("old-key", "old-kez"));
        else if (journal == "other user")
            QCOMPARE(::chown(encoded(journal_path).constData(), 65534, 65534), 0);
        std::unique_ptr<HeldLock> lock;
        if (journal == "locked") {
            lock = std::make_unique<HeldLock>(journal_path);
            QVERIFY(lock->locked());
        }
        // The file as a torn rewrite leaves it, or as a save that never began left it; or
        // another file renamed into its place.
        if (journal == "replaced") {
            write_file(dir + "/edited.json", torn_text);
            QVERIFY(QFile::remove(config));
            QVERIFY(QFile::rename(dir + "/edited.json", config));
        } else {
            write_file(config, torn_text);
        }

        const auto recovery = ConfigFile::recover_interrupted_save(config);
        QCOMPARE(recovery.restored, restored);
        QVERIFY(recovery.error.isEmpty());
        QCOMPARE(read_file(config), restored ? old_text : torn_text);
        QCOMPARE(QFileInfo::exists(journal_path) || QFileInfo(journal_path).isSymLink(), kept);
        if (journal == "link")
            QCOMPARE(read_file(dir + "/elsewhere/config.json"), old_text);
    }

    // The journal is its owner's alone (0600), and, when root saves a user's file in place, that
    // user's, as the file is.
    void journal_belongs_to_the_file_owner() {
        QTemporaryDir base;
        const QString dir = QDir(base.path()).canonicalPath();
        const QString config = dir + "/config.json";
        write_file(config, old_text);
        const bool as_root = ::geteuid() == 0;
        if (as_root)
            QCOMPARE(::chown(encoded(config).constData(), 65534, 65534), 0);
        leave_journal(config, old_text);
        if (QTest::currentTestFailed())
            return;
        struct stat status;
        QCOMPARE(::lstat(encoded(SaveJournal::path_for(config)).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(status.st_uid, as_root ? uid_t(65534) : ::geteuid());
        QCOMPARE(status.st_gid, as_root ? gid_t(65534) : ::getegid());
    }

    // At start-up, a whole journal gives config.json its old bytes before it is read, and the
    // window says so; a save does the same before it plans anything, and then saves.
    void window_tells_of_the_restored_file_data() {
        QTest::addColumn<bool>("in_background");
        QTest::newRow("read by the window") << false;
        QTest::newRow("read on a thread before the window") << true;
    }
    void window_tells_of_the_restored_file() {
        QFETCH(bool, in_background);
        QTemporaryDir base;
        const QString dir = QDir(base.path()).canonicalPath();
        const QString config = dir + "/config.json";
        write_file(config, old_text);
        leave_journal(config, old_text);
        write_file(config, torn_text);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(QDir::setCurrent(dir));
        QWidget root;
        ScriptedDialogs dialogs;
        auto app = in_background ? std::make_unique<SettingsApp>(&root, &dialogs,
                                                                 SettingsApp::load_in_background())
                                 : std::make_unique<SettingsApp>(&root, &dialogs);
        QVERIFY(app->is_usable());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, QStringLiteral("information"));
        QCOMPARE(dialogs.shown.first().title, restored_title);
        QCOMPARE(dialogs.shown.first().text, restored_text);
        QCOMPARE(read_file(config), old_text);
        QCOMPARE(names_in(dir), QStringList{"config.json"});

        // Another window's save cut short while this one was open.
        dialogs.shown.clear();
        leave_journal(config, old_text);
        write_file(config, torn_text);
        auto* name = root.findChild<QLineEdit*>("name_var");
        QVERIFY(name != nullptr);
        name->setText("Summarize");
        root.findChild<QLineEdit*>("hotkey_var")->setText("ctrl+alt+s");
        root.findChild<QPlainTextEdit*>("prompt_text")->setPlainText("Summarize.");
        root.findChild<QPushButton*>("add_button")->click();
        app->save_config();
        QStringList titles;
        for (const auto& shown : dialogs.shown)
            titles << shown.kind + ": " + shown.title;
        QCOMPARE(titles, QStringList({"information: " + restored_title, "information: Success"}));
        QCOMPARE(dialogs.shown.first().text, restored_text);
        QCOMPARE(names_in(dir), QStringList{"config.json"});
        const QByteArray saved = read_file(config);
        QVERIFY2(saved.contains("Summarize") && saved.contains("Translate"), saved.constData());
    }

    // A rewrite in place while another save's journal is held: nothing is overwritten.
    void rewrite_waits_for_no_one_else_s_journal() {
        QTemporaryDir base;
        const QString dir = QDir(base.path()).canonicalPath();
        const QString config = dir + "/config.json";
        write_file(config, old_text);
        QCOMPARE(::link(encoded(config).constData(), encoded(dir + "/backup.json").constData()), 0);
        leave_journal(config, old_text);
        if (QTest::currentTestFailed())
            return;
        const HeldLock lock(SaveJournal::path_for(config));
        QVERIFY(lock.locked());
        const auto result = ConfigFile::save(
            config, std::string_view(torn_text.constData(), std::size_t(torn_text.size())));
        QVERIFY(!result.ok);
        QCOMPARE(result.error,
                 QStringLiteral("config.json-journal is in the way: another save of config.json is "
                                "under way, or one was cut short and its old bytes could not be "
                                "put back yet."));
        QCOMPARE(result.left, ConfigFile::SaveResult::Left::Unchanged);
        QCOMPARE(read_file(config), old_text);
    }

    // A save that replaces config.json with a new file gives it the old one's ACL (here: the
    // group may not read it, the user nobody may) and extended attributes, and its mode, which
    // the ACL's mask is part of.
    void acl_and_attributes_are_kept() {
        QTemporaryDir base;
        const QString dir = QDir(base.path()).canonicalPath();
        const QString config = dir + "/config.json";
        write_file(config, old_text);
        const QByteArray name = encoded(config);
        const QByteArray acl = access_acl(65534);
        if (::setxattr(name.constData(), "user.origin", "hand-made", 9, 0) != 0 ||
            ::setxattr(name.constData(), "system.posix_acl_access", acl.constData(),
                       std::size_t(acl.size()), 0) != 0)
            QSKIP("This file system keeps no extended attributes or ACLs.");
        const auto before = attributes_of(config);
        QCOMPARE(before.count("system.posix_acl_access"), std::size_t(1));
        struct stat old_status;
        QCOMPARE(::stat(name.constData(), &old_status), 0);

        const auto result = ConfigFile::save(
            config, std::string_view(torn_text.constData(), std::size_t(torn_text.size())));
        QVERIFY2(result.ok, qPrintable(result.error));
        struct stat new_status;
        QCOMPARE(::stat(name.constData(), &new_status), 0);
        QVERIFY(new_status.st_ino != old_status.st_ino); // replaced, not rewritten
        QCOMPARE(read_file(config), torn_text);
        QCOMPARE(attributes_of(config), before);
        QCOMPARE(new_status.st_mode & 07777, old_status.st_mode & 07777);
        QCOMPARE(names_in(dir), QStringList{"config.json"});
    }

private:
    QString start_dir;
};

QTEST_MAIN(TestSaveRecovery)
#include "test_save_recovery.moc"
