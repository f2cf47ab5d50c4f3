// Faults while the window saves config.json: the disk fills up, a write or the flush to disk
// fails, the file cannot be created or renamed into place, the directory disappears. Whatever
// happens, the old file stays as it was, no temporary file is left behind, the user is told the
// system's reason and what became of the file, and the document in the window is kept, so that a
// later save succeeds. In a directory that may not be written to, a file that may be written is
// rewritten in place, and so is a file with more than one name (hard links) and one whose owner
// and group the new file cannot be given; when that fails midway, the old bytes are written back
// (the dialog says whether that worked).
//
// The faults are injected by defining, in this executable, the C library functions through
// which Qt creates, writes, flushes and renames files: the dynamic linker binds Qt's calls to
// these definitions first. Each one fails as planned for files in the test's directory and
// otherwise passes the call on to the C library.
#include "documents.h"
#include "gui/settings_app.h"
#include "scripted_dialogs.h"
#include "storage/config_file.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace ConfigFile = hotkeys::ConfigFile;
using hotkeys::Json;
using hotkeys::SettingsApp;

namespace {

// What fails. Only files in `dir` (a canonical path, as the kernel reports open files) are
// affected.
struct FaultPlan {
    std::string dir;
    bool no_unnamed_files = false;    // creating an unnamed file (O_TMPFILE) is not supported
    int create_error = 0;             // creating a file fails
    int create_new_error = 0;         // creating a file that does not exist yet fails
    bool read_only_files = false;     // existing files may not be written (EACCES)
    int write_error = 0;              // writing fails...
    std::size_t write_budget = 0;     // ...once this many bytes have been written
    int journal_write_error = 0;      // writing the journal of a rewrite in place fails
    int journal_sync_error = 0;       // flushing that journal to disk fails
    int sync_error = 0;               // flushing a file or a directory to disk fails
    int directory_sync_error = 0;     // flushing a directory to disk fails
    int reserve_error = 0;            // reserving room for a file fails
    int put_back_error = 0;           // writing at a given offset (pwrite) fails
    int rename_error = 0;             // renaming a file fails
    int chown_error = 0;              // giving a file another owner or group fails
    int attribute_error = 0;          // setting an extended attribute (an ACL too) fails
    bool remove_dir_on_write = false; // the directory is removed at the first write
    int read_error = 0;               // reading config.json fails
    bool grow_on_read = false;        // config.json grows at each read of it, up to 16 MB
    // Another program's write, made as the save flushes its file, or opens config.json to
    // rewrite it in place: the moment between the save's plan and its rename or overwrite.
    std::function<void()> other_program;
    int other_program_writes = 0; // how many times it writes
    int failures = 0;             // calls that failed as planned
    int named_creations = 0;      // attempts to create a named file that did not exist
    int syncs = 0;                // flushes of a file to disk
    // In order: "flush file", "rename <to>", "flush directory <path>".
    std::vector<std::string> events;
    std::vector<mode_t> creation_modes; // the mode asked for by each file created
};

FaultPlan plan;

bool in_fault_dir(const char* path) {
    if (plan.dir.empty() || path == nullptr)
        return false;
    const std::string_view p(path);
    return p == plan.dir || (p.substr(0, plan.dir.size()) == plan.dir &&
                             p.size() > plan.dir.size() && p[plan.dir.size()] == '/');
}

// The path of an open file, as the kernel reports it.
std::string path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(link, target, PATH_MAX);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

bool fd_in_fault_dir(int fd) {
    if (plan.dir.empty() || fd < 0)
        return false;
    return in_fault_dir(path_of(fd).c_str());
}

// The path that `path`, relative to the opened folder `dir`, names.
std::string full_path(int dir, const char* path) {
    if (path == nullptr || path[0] == '/')
        return path == nullptr ? std::string() : std::string(path);
    std::string folder;
    if (dir == AT_FDCWD) {
        char cwd[PATH_MAX];
        folder = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    } else {
        folder = path_of(dir);
    }
    return std::string_view(path) == "." ? folder : folder + "/" + path;
}

// Whether `fd` is config.json in the fault directory.
bool is_config_in_fault_dir(int fd) {
    if (plan.dir.empty() || fd < 0)
        return false;
    return path_of(fd) == plan.dir + "/config.json";
}

// Lets the other program write, where it still writes.
void other_program_writes() {
    if (plan.other_program_writes == 0 || !plan.other_program)
        return;
    --plan.other_program_writes;
    plan.other_program();
}

// Whether `fd` is the journal that a rewrite in place keeps beside the file.
bool is_journal(int fd) {
    const std::string path = path_of(fd);
    const std::string_view suffix = "-journal";
    return path.size() > suffix.size() &&
           std::string_view(path).substr(path.size() - suffix.size()) == suffix;
}

bool exists(const char* path) {
    struct stat status;
    return ::stat(path, &status) == 0;
}

template <typename Function> Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int fail(int error) {
    ++plan.failures;
    errno = error;
    return -1;
}

// Whether opening `path` fails as planned; sets errno when it does.
bool open_fails(const char* path, int flags, mode_t mode) {
    if (!in_fault_dir(path))
        return false;
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (unnamed && plan.no_unnamed_files) {
        errno = EOPNOTSUPP;
        return true;
    }
    const bool creates = unnamed || ((flags & O_CREAT) != 0 && !exists(path));
    plan.named_creations += creates && !unnamed;
    if (creates)
        plan.creation_modes.push_back(mode);
    int error = 0;
    if ((unnamed || (flags & O_CREAT) != 0) && plan.create_error != 0)
        error = plan.create_error;
    else if (creates && plan.create_new_error != 0)
        error = plan.create_new_error;
    else if (!creates && (flags & O_ACCMODE) != O_RDONLY && plan.read_only_files)
        error = EACCES;
    if (error == 0)
        return false;
    fail(error);
    return true;
}

} // namespace

extern "C" {

// Qt opens files through open64, the program's own code through open: both take the mode only
// when they create a file, and both go through the planned faults.
#define SETTINGS_FAULTY_OPEN(name)                                                                 \
    int name(const char* path, int flags, ...) {                                                   \
        mode_t mode = 0;                                                                           \
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {                          \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        if (open_fails(path, flags, mode))                                                         \
            return -1;                                                                             \
        static const auto next = next_definition<int (*)(const char*, int, ...)>(#name);           \
        return next(path, flags, mode);                                                            \
    }
SETTINGS_FAULTY_OPEN(open64)
SETTINGS_FAULTY_OPEN(open)
#undef SETTINGS_FAULTY_OPEN

// The program opens config.json and its temporary file relative to an opened folder.
#define SETTINGS_FAULTY_OPENAT(name)                                                               \
    int name(int dir, const char* path, int flags, ...) {                                          \
        mode_t mode = 0;                                                                           \
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {                          \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        const std::string full = full_path(dir, path);                                             \
        if (open_fails(full.c_str(), flags, mode))                                                 \
            return -1;                                                                             \
        if ((flags & O_ACCMODE) == O_RDWR && full == plan.dir + "/config.json")                    \
            other_program_writes();                                                                \
        static const auto next = next_definition<int (*)(int, const char*, int, ...)>(#name);      \
        return next(dir, path, flags, mode);                                                       \
    }
SETTINGS_FAULTY_OPENAT(openat64)
SETTINGS_FAULTY_OPENAT(openat)
#undef SETTINGS_FAULTY_OPENAT

int access(const char* path, int mode) {
    if (plan.read_only_files && (mode & W_OK) != 0 && in_fault_dir(path) && path != plan.dir)
        return fail(EACCES);
    static const auto next = next_definition<int (*)(const char*, int)>("access");
    return next(path, mode);
}

// The program asks with the effective ids, which a save writes with.
int faccessat(int dir, const char* path, int mode, int flags) {
    const std::string full = full_path(dir, path);
    if (plan.read_only_files && (mode & W_OK) != 0 && in_fault_dir(full.c_str()) &&
        full != plan.dir)
        return fail(EACCES);
    static const auto next = next_definition<int (*)(int, const char*, int, int)>("faccessat");
    return next(dir, path, mode, flags);
}

ssize_t read(int fd, void* data, size_t size) {
    static const auto next = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    if ((plan.read_error != 0 || plan.grow_on_read) && is_config_in_fault_dir(fd)) {
        if (plan.read_error != 0)
            return fail(plan.read_error);
        struct stat status;
        if (::fstat(fd, &status) == 0 && status.st_size < (16 << 20)) {
            const std::string more(256 * 1024, ' ');
            const int append = ::open((plan.dir + "/config.json").c_str(), O_WRONLY | O_APPEND);
            static_cast<void>(::write(append, more.data(), more.size()));
            ::close(append);
        }
    }
    return next(fd, data, size);
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
    if (plan.read_error != 0 && is_config_in_fault_dir(fd))
        return fail(plan.read_error);
    static const auto next = next_definition<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return next(fd, data, size, offset);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
    if (plan.read_error != 0 && is_config_in_fault_dir(fd))
        return fail(plan.read_error);
    static const auto next = next_definition<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return next(fd, data, size, offset);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (fd_in_fault_dir(fd) && is_journal(fd)) {
        if (plan.journal_write_error != 0)
            return fail(plan.journal_write_error);
    } else if (fd_in_fault_dir(fd)) {
        if (plan.remove_dir_on_write) {
            plan.remove_dir_on_write = false;
            ++plan.failures;
            std::filesystem::remove_all(plan.dir);
        }
        if (plan.write_error != 0) {
            if (plan.write_budget == 0)
                return fail(plan.write_error);
            size = std::min(size, plan.write_budget);
            plan.write_budget -= size;
        }
    }
    static const auto next = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, data, size);
}

} // extern "C"

namespace {

// Whether flushing `fd` fails as planned; notes the flush.
bool sync_fails(int fd) {
    if (!fd_in_fault_dir(fd))
        return false;
    if (is_journal(fd)) {
        if (plan.journal_sync_error == 0)
            return false;
        fail(plan.journal_sync_error);
        return true;
    }
    ++plan.syncs;
    struct stat status;
    const bool directory = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    plan.events.push_back(directory ? "flush directory " + path_of(fd) : "flush file");
    if (!directory)
        other_program_writes();
    const int error =
        directory && plan.directory_sync_error != 0 ? plan.directory_sync_error : plan.sync_error;
    if (error == 0)
        return false;
    fail(error);
    return true;
}

} // namespace

extern "C" {

int fdatasync(int fd) {
    if (sync_fails(fd))
        return -1;
    static const auto next = next_definition<int (*)(int)>("fdatasync");
    return next(fd);
}

int fsync(int fd) {
    if (sync_fails(fd))
        return -1;
    static const auto next = next_definition<int (*)(int)>("fsync");
    return next(fd);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (plan.reserve_error != 0 && fd_in_fault_dir(fd))
        return fail(plan.reserve_error);
    static const auto next = next_definition<int (*)(int, int, off_t, off_t)>("fallocate");
    return next(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    if (plan.reserve_error != 0 && fd_in_fault_dir(fd))
        return fail(plan.reserve_error);
    static const auto next = next_definition<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    return next(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    if (plan.reserve_error != 0 && fd_in_fault_dir(fd)) {
        ++plan.failures;
        return plan.reserve_error;
    }
    static const auto next = next_definition<int (*)(int, off_t, off_t)>("posix_fallocate");
    return next(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
    if (plan.reserve_error != 0 && fd_in_fault_dir(fd)) {
        ++plan.failures;
        return plan.reserve_error;
    }
    static const auto next = next_definition<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
    return next(fd, offset, length);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    if (plan.put_back_error != 0 && fd_in_fault_dir(fd))
        return fail(plan.put_back_error);
    static const auto next =
        next_definition<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return next(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    if (plan.put_back_error != 0 && fd_in_fault_dir(fd))
        return fail(plan.put_back_error);
    static const auto next =
        next_definition<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return next(fd, data, size, offset);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (plan.chown_error != 0 && fd_in_fault_dir(fd))
        return fail(plan.chown_error);
    static const auto next = next_definition<int (*)(int, uid_t, gid_t)>("fchown");
    return next(fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (plan.attribute_error != 0 && fd_in_fault_dir(fd))
        return fail(plan.attribute_error);
    static const auto next =
        next_definition<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    return next(fd, name, value, size, flags);
}

int rename(const char* from, const char* to) {
    if (plan.rename_error != 0 && in_fault_dir(to))
        return fail(plan.rename_error);
    static const auto next = next_definition<int (*)(const char*, const char*)>("rename");
    const int result = next(from, to);
    if (result == 0 && in_fault_dir(to))
        plan.events.push_back(std::string("rename ") + to);
    return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    const std::string target = full_path(to_dir, to);
    if (plan.rename_error != 0 && in_fault_dir(target.c_str()))
        return fail(plan.rename_error);
    static const auto next =
        next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    const int result = next(from_dir, from, to_dir, to);
    if (result == 0 && in_fault_dir(target.c_str()))
        plan.events.push_back("rename " + target);
    return result;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    if (plan.rename_error != 0 && in_fault_dir(to))
        return fail(plan.rename_error);
    static const auto next =
        next_definition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(from_dir, from, to_dir, to, flags);
}

} // extern "C"

namespace {

enum class Fault {
    CannotCreate,
    DiskFullAtFirstWrite,
    WriteFailsMidway,
    FlushToDiskFails,
    RenameFails,
    DirectoryDisappears,
};

// The old file: hand-written, so that it differs from anything the program writes.
const QByteArray old_content = "{\"api_key\": \"secret\", \"theme\": {\"dark\": true},\n"
                               " \"modes\": [{\"name\": \"Translate\", \"hotkey\": \"ctrl+alt+t\", "
                               "\"prompt\": \"Translate.\"},\n   {\"name\": \"Fix\", \"hotkey\": "
                               "\"f8\", \"prompt\": \"Fix the grammar.\", \"extra\": [1, 2]}]}";

// Every file in `dir` with its content; an empty map when `dir` does not exist.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    const QDir d(dir);
    for (const QString& name :
         d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile file(d.filePath(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

template <typename Widget> Widget* child(QWidget& root, const char* name) {
    auto* widget = root.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr)
        qFatal("no widget named %s", name);
    return widget;
}

// The window started on a config.json holding old_content in `dir`, with a mode added that only
// a successful save puts on disk (`edited`).
struct EditedWindow {
    QWidget root;
    ScriptedDialogs dialogs;
    std::unique_ptr<SettingsApp> app;
    Json edited;
};

void open_edited_window(const QString& dir, EditedWindow& window,
                        const QByteArray& old_bytes = old_content) {
    QVERIFY(QDir().mkpath(dir));
    QFile old_file(dir + "/config.json");
    QVERIFY(old_file.open(QIODevice::WriteOnly));
    QCOMPARE(old_file.write(old_bytes), old_bytes.size());
    old_file.close();

    QVERIFY(QDir::setCurrent(dir));
    window.app = std::make_unique<SettingsApp>(&window.root, &window.dialogs);
    QVERIFY(window.app->is_usable());
    QVERIFY(window.dialogs.shown.isEmpty());

    child<QLineEdit>(window.root, "name_var")->setText("Summarize");
    child<QLineEdit>(window.root, "hotkey_var")->setText("ctrl+alt+s");
    child<QPlainTextEdit>(window.root, "prompt_text")
        ->setPlainText("Summarize \xe2\x80\x94 briefly.");
    child<QPushButton>(window.root, "add_button")->click();
    window.edited = test_support::json_of(window.app->document());
    QCOMPARE(window.edited["modes"].size(), std::size_t(3));
}

// What the error dialog of a failed save says in its last line.
const QString left_as_it_was = QStringLiteral("config.json was left as it was.");
const QString put_back = QStringLiteral("config.json was put back as it was before the save.");
const QString may_be_damaged =
    QStringLiteral("config.json could not be put back as it was and may be damaged. The window "
                   "still holds all your settings: save them again.");
const QString not_flushed =
    QStringLiteral("config.json holds the new settings, but they may not be safe on the disk yet: "
                   "a power cut could bring the old file back. Save again.");

// The whole error dialog of a save that failed with `error`, having left the file as `left` says.
QString failure_text(int error, const QString& left) {
    return QStringLiteral("Failed to save config.json:\n") +
           QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('\n') + left;
}

ino_t inode(const QString& path) {
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

class TestSaveFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { start_dir = QDir::currentPath(); }
    void cleanup() {
        plan = FaultPlan();
        QDir::setCurrent(start_dir);
    }

    void fault_keeps_old_file_and_document_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("no_unnamed_files");
        const struct {
            const char* name;
            Fault fault;
            int error;
        } faults[] = {
            {"the temporary file cannot be created", Fault::CannotCreate, EDQUOT},
            {"the disk is full at the first write", Fault::DiskFullAtFirstWrite, ENOSPC},
            {"a write fails midway", Fault::WriteFailsMidway, EIO},
            {"the flush to disk fails", Fault::FlushToDiskFails, EIO},
            {"the rename fails", Fault::RenameFails, EBUSY},
            {"the directory disappears while writing", Fault::DirectoryDisappears, ENOENT},
        };
        // Qt writes an unnamed temporary file where the file system supports that, and a named
        // one beside config.json otherwise; both ways are tried.
        for (const bool no_unnamed_files : {false, true}) {
            for (const auto& f : faults) {
                QTest::addRow("%s, %s temporary file", f.name,
                              no_unnamed_files ? "named" : "unnamed")
                    << f.fault << f.error << no_unnamed_files;
            }
        }
    }
    void fault_keeps_old_file_and_document() {
        QFETCH(Fault, fault);
        QFETCH(int, error);
        QFETCH(bool, no_unnamed_files);

        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        SettingsApp& app = *window.app;
        ScriptedDialogs& dialogs = window.dialogs;
        const Json& edited = window.edited;
        const auto before = snapshot(dir);

        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.no_unnamed_files = no_unnamed_files;
        const std::size_t size = std::size_t(test_support::file_bytes_of(edited).size());
        switch (fault) {
        case Fault::CannotCreate:
            plan.create_error = error;
            break;
        case Fault::DiskFullAtFirstWrite:
            plan.write_error = error;
            break;
        case Fault::WriteFailsMidway:
            plan.write_error = error;
            plan.write_budget = size / 2;
            break;
        case Fault::FlushToDiskFails:
            plan.sync_error = error;
            break;
        case Fault::RenameFails:
            plan.rename_error = error;
            break;
        case Fault::DirectoryDisappears:
            plan.remove_dir_on_write = true;
            break;
        }
        app.save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QVERIFY2(happened.failures > 0, "the planned fault never happened");
        QCOMPARE(happened.named_creations > 0, no_unnamed_files);
        QCOMPARE(dialogs.shown.size(), 1);
        const auto& shown = dialogs.shown.last();
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QCOMPARE(shown.title, QStringLiteral("Error"));
        const QString prefix = QStringLiteral("Failed to save config.json:\n");
        QVERIFY2(shown.text.startsWith(prefix), qPrintable(shown.text));
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        QVERIFY2(shown.text.mid(prefix.size()).contains(reason), qPrintable(shown.text));
        QVERIFY2(shown.text.endsWith(QLatin1Char('\n') + left_as_it_was), qPrintable(shown.text));

        QVERIFY(test_support::json_of(app.document()) == edited);
        if (fault == Fault::DirectoryDisappears) {
            QVERIFY2(!QFileInfo::exists(dir), "the directory came back");
            QVERIFY(QDir().mkpath(dir));
        } else {
            QCOMPARE(snapshot(dir), before);
        }

        // Once the fault is gone, the same document saves.
        app.save_config();
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown.last().kind, QStringLiteral("information"));
        QCOMPARE(dialogs.shown.last().title, QStringLiteral("Success"));
        const auto after = snapshot(dir);
        QCOMPARE(after.keys(), QStringList{"config.json"});
        QCOMPARE(after.value("config.json"), test_support::file_bytes_of(edited));
    }

    // A save flushes the new file to disk once, before it takes the name config.json, and then
    // the directory that holds that name, so that a power cut after "saved" cannot bring the old
    // file back. For a config.json that is a symbolic link, that is the directory of the file at
    // its end. The temporary file is created readable and writable by its owner alone.
    void save_flushes_file_once_then_directory_data() {
        QTest::addColumn<bool>("old_file");
        QTest::addColumn<bool>("no_unnamed_files");
        QTest::addColumn<bool>("symlink");
        QTest::newRow("a new file") << false << false << false;
        QTest::newRow("an existing file") << true << false << false;
        QTest::newRow("an existing file, named temporary file") << true << true << false;
        QTest::newRow("a link into another directory") << true << false << true;
        QTest::newRow("a link to a file not made yet") << false << false << true;
    }
    void save_flushes_file_once_then_directory() {
        QFETCH(bool, old_file);
        QFETCH(bool, no_unnamed_files);
        QFETCH(bool, symlink);
        QTemporaryDir base;
        const QString root = QDir(base.path()).canonicalPath();
        QVERIFY(QDir(root).mkpath("settings"));
        QVERIFY(QDir(root).mkpath("real"));
        const QString config = root + "/settings/config.json";
        const QString target = symlink ? root + "/real/settings.json" : config;
        if (old_file)
            write_file(target, old_content);
        if (symlink)
            QVERIFY(QFile::link(target, config));

        plan.dir = root.toStdString();
        plan.no_unnamed_files = no_unnamed_files;
        const QByteArray bytes = written_form("{\n  \"api_key\": \"\",\n  \"modes\": []\n}");
        const auto result =
            ConfigFile::save(config, std::string_view(bytes.constData(), bytes.size()));
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(read_file(target), bytes);
        QCOMPARE(QFileInfo(config).isSymLink(), symlink);
        QStringList events;
        for (const std::string& event : happened.events)
            events << QString::fromStdString(event);
        const QStringList expected = {"flush file", "rename " + target,
                                      "flush directory " + QFileInfo(target).absolutePath()};
        QCOMPARE(events, expected);
        // The new file is its owner's alone from its creation on, before it has any content.
        QCOMPARE(happened.creation_modes, std::vector<mode_t>{S_IRUSR | S_IWUSR});
    }

    // When the directory cannot be flushed after the rename, the file holds the new settings but
    // may lose them to a power cut: the dialog says so. The window holds what the file holds, so
    // the next save, after more edits, asks nothing and writes them.
    void failed_directory_flush_is_told() {
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.directory_sync_error = EIO;
        window.app->save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QVERIFY2(happened.failures > 0, "the planned fault never happened");
        QCOMPARE(read_file(dir + "/config.json"), test_support::file_bytes_of(window.edited));
        QCOMPARE(window.dialogs.shown.size(), 1);
        const auto shown = window.dialogs.shown.takeLast();
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QCOMPARE(shown.title, QStringLiteral("Error"));
        QCOMPARE(shown.text, failure_text(EIO, not_flushed));

        child<QLineEdit>(window.root, "name_var")->setText("Shorten");
        child<QLineEdit>(window.root, "hotkey_var")->setText("ctrl+alt+h");
        child<QPlainTextEdit>(window.root, "prompt_text")->setPlainText("Shorten it.");
        child<QPushButton>(window.root, "add_button")->click();
        const Json edited = test_support::json_of(window.app->document());
        QCOMPARE(edited["modes"].size(), std::size_t(4));
        window.app->save_config();
        QCOMPARE(window.dialogs.shown.size(), 1);
        QCOMPARE(window.dialogs.shown.last().kind, QStringLiteral("information"));
        QCOMPARE(read_file(dir + "/config.json"), test_support::file_bytes_of(edited));
    }

    // In a directory that may not be written to, no file can be created and nothing renamed,
    // but an existing config.json that may be written is rewritten in place, cut to its new
    // length, and flushed to disk. Its old bytes are read and room for the new content is
    // reserved before any old byte is overwritten, so a full disk leaves the old file whole; a
    // file system that cannot reserve room gets the content all the same. A failure after the
    // first byte was written puts the old bytes back; the dialog tells the system's reason and
    // what became of the file. When the temporary file cannot be created for any other reason,
    // the old file is kept and nothing is written in place.
    void directory_that_may_not_be_written_data() {
        QTest::addColumn<int>("create_new_error");
        QTest::addColumn<bool>("read_only_files");
        QTest::addColumn<int>("reserve_error");
        QTest::addColumn<int>("write_error");
        QTest::addColumn<int>("sync_error");
        QTest::addColumn<int>("reason"); // 0: saved
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("old_file_kept");
        QTest::addColumn<bool>("longer_old_file");
        QTest::addColumn<bool>("no_unnamed_files");
        const struct {
            const char* name;
            int create_new_error;
            bool read_only_files;
            int reserve_error;
            int write_error;
            int sync_error;
            int reason;
            QString left;
            bool old_file_kept;
            bool longer_old_file;
        } cases[] = {
            {"the file may be written", EACCES, false, 0, 0, 0, 0, {}, false, false},
            {"the file may be written, longer than its new content",
             EACCES,
             false,
             0,
             0,
             0,
             0,
             {},
             false,
             true},
            {"the file may not be written", EACCES, true, 0, 0, 0, EACCES, left_as_it_was, true,
             false},
            {"the file may not be written, in a writable directory", 0, true, 0, 0, 0, EACCES,
             left_as_it_was, true, false},
            {"no room for the new content", EACCES, false, ENOSPC, 0, 0, ENOSPC, left_as_it_was,
             true, false},
            {"no room for the new content of a longer file", EACCES, false, ENOSPC, 0, 0, ENOSPC,
             left_as_it_was, true, true},
            {"the file system cannot reserve room",
             EACCES,
             false,
             EOPNOTSUPP,
             0,
             0,
             0,
             {},
             false,
             false},
            {"a write fails while writing in place", EACCES, false, 0, EIO, 0, EIO, put_back, true,
             false},
            {"a write fails while writing over a longer file in place", EACCES, false, 0, EIO, 0,
             EIO, put_back, true, true},
            // Putting back flushes too, and fails the same way: the file's bytes on disk are
            // not known.
            {"the flush to disk fails after writing in place", EACCES, false, 0, 0, EIO, EIO,
             may_be_damaged, false, false},
            {"no room for the temporary file", ENOSPC, false, 0, 0, 0, ENOSPC, left_as_it_was, true,
             false},
        };
        for (const bool no_unnamed_files : {false, true}) {
            for (const auto& c : cases) {
                QTest::addRow("%s, %s temporary file", c.name,
                              no_unnamed_files ? "named" : "unnamed")
                    << c.create_new_error << c.read_only_files << c.reserve_error << c.write_error
                    << c.sync_error << c.reason << c.left << c.old_file_kept << c.longer_old_file
                    << no_unnamed_files;
            }
        }
    }
    void directory_that_may_not_be_written() {
        QFETCH(int, create_new_error);
        QFETCH(bool, read_only_files);
        QFETCH(int, reserve_error);
        QFETCH(int, write_error);
        QFETCH(int, sync_error);
        QFETCH(int, reason);
        QFETCH(QString, left);
        QFETCH(bool, old_file_kept);
        QFETCH(bool, longer_old_file);
        QFETCH(bool, no_unnamed_files);

        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        // White space after the text makes the old file longer than anything the program writes.
        open_edited_window(dir, window,
                           longer_old_file ? old_content + QByteArray(8000, ' ') : old_content);
        if (QTest::currentTestFailed())
            return;
        const auto before = snapshot(dir);
        const ino_t old_inode = inode(dir + "/config.json");

        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.no_unnamed_files = no_unnamed_files;
        plan.create_new_error = create_new_error;
        plan.rename_error = create_new_error == EACCES ? EACCES : 0;
        plan.read_only_files = read_only_files;
        plan.reserve_error = reserve_error;
        plan.write_error = write_error;
        plan.write_budget = write_error != 0 ? 100 : 0;
        plan.sync_error = sync_error;
        window.app->save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QCOMPARE(window.dialogs.shown.size(), 1);
        const auto shown = window.dialogs.shown.takeLast();
        if (reason == 0) {
            QCOMPARE(shown.kind, QStringLiteral("information"));
            QCOMPARE(snapshot(dir).keys(), QStringList{"config.json"});
            QCOMPARE(read_file(dir + "/config.json"), test_support::file_bytes_of(window.edited));
            QCOMPARE(inode(dir + "/config.json"), old_inode);
            QVERIFY2(happened.syncs > 0, "the file was not flushed to disk");
            return;
        }
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QCOMPARE(shown.title, QStringLiteral("Error"));
        QCOMPARE(shown.text, failure_text(reason, left));
        QVERIFY(test_support::json_of(window.app->document()) == window.edited);
        if (old_file_kept)
            QCOMPARE(snapshot(dir), before);
        else
            QCOMPARE(snapshot(dir).keys(), QStringList{"config.json"});
        QCOMPARE(inode(dir + "/config.json"), old_inode);

        // Once the fault is gone, the same document saves.
        window.app->save_config();
        QCOMPARE(window.dialogs.shown.size(), 1);
        QCOMPARE(window.dialogs.shown.last().kind, QStringLiteral("information"));
        QCOMPARE(read_file(dir + "/config.json"), test_support::file_bytes_of(window.edited));
    }

    // A file with two names (hard links) is rewritten in place, so that both see the save. When
    // the write fails midway (a short write, then errors: Qt retries a short write itself), the
    // old bytes are written back and the file given its old length, so both names hold exactly
    // what they held; the dialog says so. When even that fails, the dialog says the file may be
    // damaged and that the window still holds everything; the journal of the old bytes stays,
    // and the next save puts them back first.
    void failed_rewrite_in_place_puts_old_bytes_back_data() {
        QTest::addColumn<bool>("longer_old_file");
        QTest::addColumn<int>("put_back_error");
        QTest::newRow("put back") << false << 0;
        QTest::newRow("put back, a longer old file") << true << 0;
        QTest::newRow("putting back fails") << false << EIO;
    }
    void failed_rewrite_in_place_puts_old_bytes_back() {
        QFETCH(bool, longer_old_file);
        QFETCH(int, put_back_error);

        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        const QByteArray old_bytes =
            longer_old_file ? old_content + QByteArray(8000, ' ') : old_content;
        open_edited_window(dir, window, old_bytes);
        if (QTest::currentTestFailed())
            return;
        const QString config = dir + "/config.json";
        const QString other = dir + "/backup.json";
        QCOMPARE(
            ::link(QFile::encodeName(config).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray new_bytes = test_support::file_bytes_of(window.edited);
        QVERIFY(new_bytes.size() > old_content.size());

        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.write_error = EIO;
        plan.write_budget = std::size_t(new_bytes.size()) / 2;
        plan.put_back_error = put_back_error;
        window.app->save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QCOMPARE(happened.write_budget, std::size_t(0)); // half of the new text was written
        QVERIFY2(happened.failures > 0, "the planned fault never happened");
        // A file that could not be put back keeps the journal of its old bytes.
        QCOMPARE(snapshot(dir).keys(),
                 put_back_error == 0
                     ? QStringList({"backup.json", "config.json"})
                     : QStringList({"backup.json", "config.json", "config.json-journal"}));
        QCOMPARE(inode(other), inode(config));
        if (put_back_error == 0) {
            QCOMPARE(read_file(config), old_bytes);
            QCOMPARE(read_file(other), old_bytes);
        } else {
            // Half new, half old; but no NUL bytes where room was reserved: the reservation
            // does not make the file longer.
            const qsizetype half = new_bytes.size() / 2;
            QCOMPARE(read_file(config).left(half), new_bytes.left(half));
            QVERIFY(!read_file(config).contains('\0'));
        }
        QCOMPARE(window.dialogs.shown.size(), 1);
        const auto shown = window.dialogs.shown.takeLast();
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QCOMPARE(shown.title, QStringLiteral("Error"));
        QCOMPARE(shown.text, failure_text(EIO, put_back_error == 0 ? put_back : may_be_damaged));
        QVERIFY(test_support::json_of(window.app->document()) == window.edited);

        // Once the fault is gone, the same document saves, to both names. Where putting back
        // failed, the save first puts the journal's old bytes back and says so.
        window.app->save_config();
        QStringList titles;
        for (const auto& dialog : window.dialogs.shown)
            titles << dialog.kind + ": " + dialog.title;
        const QStringList expected =
            put_back_error == 0
                ? QStringList{"information: Success"}
                : QStringList{"information: Settings Restored", "information: Success"};
        QCOMPARE(titles, expected);
        QCOMPARE(snapshot(dir).keys(), QStringList({"backup.json", "config.json"}));
        QCOMPARE(read_file(config), new_bytes);
        QCOMPARE(read_file(other), new_bytes);
        QCOMPARE(inode(other), inode(config));
    }

    // Before the first byte of a file rewritten in place is overwritten, its old bytes go to a
    // journal beside it. Where the journal cannot be written or flushed, nothing is overwritten:
    // the save fails, the file is as it was, and no journal is left.
    void failed_journal_keeps_old_file_data() {
        QTest::addColumn<int>("journal_write_error");
        QTest::addColumn<int>("journal_sync_error");
        QTest::newRow("the journal cannot be written") << ENOSPC << 0;
        QTest::newRow("the journal cannot be flushed") << 0 << EIO;
    }
    void failed_journal_keeps_old_file() {
        QFETCH(int, journal_write_error);
        QFETCH(int, journal_sync_error);
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QString config = dir + "/config.json";
        QCOMPARE(::link(QFile::encodeName(config).constData(),
                        QFile::encodeName(dir + "/backup.json").constData()),
                 0);
        const auto before = snapshot(dir);

        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.journal_write_error = journal_write_error;
        plan.journal_sync_error = journal_sync_error;
        window.app->save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QVERIFY2(happened.failures > 0, "the planned fault never happened");
        QCOMPARE(window.dialogs.shown.size(), 1);
        const auto shown = window.dialogs.shown.takeLast();
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QCOMPARE(shown.text,
                 failure_text(journal_write_error != 0 ? journal_write_error : journal_sync_error,
                              left_as_it_was));
        QCOMPARE(snapshot(dir), before);

        window.app->save_config();
        QCOMPARE(window.dialogs.shown.size(), 1);
        QCOMPARE(window.dialogs.shown.last().kind, QStringLiteral("information"));
        QCOMPARE(read_file(config), test_support::file_bytes_of(window.edited));
        QCOMPARE(snapshot(dir).keys(), QStringList({"backup.json", "config.json"}));
    }

    // The new file gets the old one's extended attributes before it replaces it. Where one
    // cannot be set, the save fails and keeps the old file, rather than drop an ACL that keeps
    // the api_key from others; a file system that keeps no attributes (EOPNOTSUPP) is saved to.
    void attribute_that_cannot_be_copied_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("refused") << EPERM;
        QTest::newRow("no room") << ENOSPC;
        QTest::newRow("not supported") << EOPNOTSUPP;
    }
    void attribute_that_cannot_be_copied() {
        QFETCH(int, error);
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QByteArray config = QFile::encodeName(dir + "/config.json");
        if (::setxattr(config.constData(), "user.origin", "hand-made", 9, 0) != 0)
            QSKIP("This file system keeps no extended attributes.");
        const auto before = snapshot(dir);

        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.attribute_error = error;
        window.app->save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QVERIFY2(happened.failures > 0, "the planned fault never happened");
        QCOMPARE(window.dialogs.shown.size(), 1);
        const auto shown = window.dialogs.shown.takeLast();
        if (error == EOPNOTSUPP) {
            QCOMPARE(shown.kind, QStringLiteral("information"));
            QCOMPARE(read_file(dir + "/config.json"), test_support::file_bytes_of(window.edited));
        } else {
            QCOMPARE(shown.kind, QStringLiteral("error"));
            QCOMPARE(shown.text, failure_text(error, left_as_it_was));
            QCOMPARE(snapshot(dir), before);
        }
        QCOMPARE(snapshot(dir).keys(), QStringList{"config.json"});
    }

    // Where the new file cannot be given the old file's owner and group (root without the right
    // to change owners, as on a network file system that maps root to nobody), the file is
    // rewritten in place rather than handed to whoever saves it.
    void owner_that_cannot_be_given_stays() {
        if (::geteuid() != 0)
            QSKIP("Giving a file to another owner needs root.");
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QByteArray path = QFile::encodeName(dir + "/config.json");
        const uid_t nobody = 65534;
        QCOMPARE(::chown(path.constData(), nobody, nobody), 0);
        QCOMPARE(::chmod(path.constData(), 0600), 0);
        const ino_t old_inode = inode(dir + "/config.json");

        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.chown_error = EPERM;
        window.app->save_config();
        const FaultPlan happened = plan;
        plan = FaultPlan();

        QVERIFY2(happened.failures > 0, "the owner was never given");
        QCOMPARE(window.dialogs.shown.size(), 1);
        QCOMPARE(window.dialogs.shown.last().kind, QStringLiteral("information"));
        QCOMPARE(snapshot(dir).keys(), QStringList{"config.json"});
        QCOMPARE(read_file(dir + "/config.json"), test_support::file_bytes_of(window.edited));
        QCOMPARE(inode(dir + "/config.json"), old_inode);
        struct stat status;
        QCOMPARE(::stat(path.constData(), &status), 0);
        QCOMPARE(status.st_uid, nobody);
        QCOMPARE(status.st_gid, gid_t(nobody));
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
    }

    // A named pipe in config.json's place at start-up is refused at once, in plain words: the
    // window does not wait for a writer. An alarm ends the test where it would hang.
    void pipe_at_start_up_is_refused_at_once() {
        QTemporaryDir base;
        QCOMPARE(::mkfifo(QFile::encodeName(base.filePath("config.json")).constData(), 0600), 0);
        QVERIFY(QDir::setCurrent(base.path()));
        QWidget root;
        ScriptedDialogs dialogs;
        ::alarm(20);
        SettingsApp app(&root, &dialogs);
        ::alarm(0);
        QVERIFY(!app.is_usable());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, QStringLiteral("error"));
        const QString reason = "Cannot read " + app.path() +
                               ":\nconfig.json is a named pipe, not a file.\n\nThe file was left "
                               "unchanged.\n\n";
        QVERIFY2(dialogs.shown[0].text.startsWith(reason), qPrintable(dialogs.shown[0].text));
    }

    // Swapped in while the window is open, what may not be replaced is not: the save says why in
    // an error dialog and leaves it as it is, without waiting on a pipe or writing into a device.
    void save_over_no_file_is_refused_data() {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<mode_t>("type"); // what is at config.json's name afterwards
        QTest::newRow("a named pipe")
            << "fifo"
            << "config.json is a named pipe, not a file." << mode_t(S_IFIFO);
        QTest::newRow("a device node") << "device"
                                       << "config.json is a device, not a file." << mode_t(S_IFCHR);
        QTest::newRow("a link to a device node")
            << "link"
            << "config.json is a device, not a file." << mode_t(S_IFLNK);
        QTest::newRow("a loop of links")
            << "loop"
            << "config.json is a loop of symbolic links (or a chain of more than 40 of them)."
            << mode_t(S_IFLNK);
    }
    void save_over_no_file_is_refused() {
        QFETCH(QString, thing);
        QFETCH(QString, detail);
        QFETCH(mode_t, type);
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QString config = dir + "/config.json";
        QVERIFY(QFile::remove(config));
        if (thing == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
        } else if (thing == "loop") {
            QVERIFY(QFile::link("other.json", config));
            QVERIFY(QFile::link("config.json", dir + "/other.json"));
        } else {
            // A node of the null device, made here: no device of the system's is put at risk.
            const QString node = thing == "device" ? config : dir + "/node";
            if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                QSKIP("Making a device node needs root.");
            if (thing == "link")
                QVERIFY(QFile::link("node", config));
        }
        window.dialogs.answers = {true, true};
        ::alarm(20);
        window.app->save_config();
        ::alarm(0);
        QCOMPARE(window.dialogs.shown.size(), 1);
        QCOMPARE(window.dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(window.dialogs.shown[0].text,
                 "Failed to save config.json:\n" + detail + "\n" + left_as_it_was);
        struct stat after;
        QCOMPARE(::lstat(QFile::encodeName(config).constData(), &after), 0);
        QCOMPARE(after.st_mode & S_IFMT, type);
        if (thing == "link") {
            QCOMPARE(::lstat(QFile::encodeName(dir + "/node").constData(), &after), 0);
            QVERIFY(S_ISCHR(after.st_mode));
        }
        QVERIFY(test_support::json_of(window.app->document()) == window.edited);
    }

    // A file that cannot be read at Save (an I/O error, a file too large to be settings) is
    // asked about, as an invalid one is: no leaves it, yes replaces it with the window's settings.
    void unreadable_file_is_asked_about_data() {
        QTest::addColumn<bool>("too_large"); // else reading it fails
        QTest::addColumn<bool>("answer");
        QTest::newRow("an I/O error, yes") << false << true;
        QTest::newRow("an I/O error, no") << false << false;
        QTest::newRow("too large, yes") << true << true;
        QTest::newRow("too large, no") << true << false;
    }
    void unreadable_file_is_asked_about() {
        QFETCH(bool, too_large);
        QFETCH(bool, answer);
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QString config = dir + "/config.json";
        // A file of holes, which takes no room on the disk.
        const qint64 large = ConfigFile::largest_readable_size() + 1;
        if (too_large)
            QVERIFY(QFile::resize(config, large));
        const QString reason = too_large ? ConfigFile::load(config).detail
                                         : QString::fromLocal8Bit(std::strerror(EIO));
        if (too_large)
            QVERIFY2(reason.contains(", too large to be settings"), qPrintable(reason));
        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.read_error = too_large ? 0 : EIO;
        window.dialogs.answers = {answer};
        window.app->save_config();
        plan = FaultPlan();
        const auto& shown = window.dialogs.shown;
        QCOMPARE(shown.size(), answer ? 2 : 1);
        QCOMPARE(shown[0].kind, QStringLiteral("question"));
        QCOMPARE(shown[0].title, QStringLiteral("Confirm Save"));
        QCOMPARE(shown[0].text, "config.json cannot be read now:\n" + reason +
                                    "\nReplace it with the window's settings?");
        if (answer) {
            QCOMPARE(shown[1].kind, QStringLiteral("information"));
            QCOMPARE(read_file(config), test_support::file_bytes_of(window.edited));
        } else if (too_large) {
            QCOMPARE(QFileInfo(config).size(), large);
        } else {
            QCOMPARE(read_file(config), old_content);
        }
    }

    // A file that keeps growing while it is read is refused as changing after one more look at
    // its size, not read on for as long as it grows.
    void growing_file_is_refused() {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.json");
        write_file(path, old_content);
        plan.dir = QDir(dir.path()).canonicalPath().toStdString();
        plan.grow_on_read = true;
        const auto result = ConfigFile::load(path);
        plan = FaultPlan();
        QCOMPARE(result.status, ConfigFile::LoadStatus::Unreadable);
        QCOMPARE(result.problem, "Cannot read " + path +
                                     ":\nconfig.json is changing while it is read.\n\nThe file "
                                     "was left unchanged.");
        QVERIFY(QFileInfo(path).size() < (16 << 20));
    }

    // Another program's write that lands after the save's plan, just before its rename or its
    // first overwrite, is not lost: the save sees it in its last look, plans again and merges it.
    // A program that writes at every try makes the save give up after three, saying so, with the
    // other program's file in place.
    void write_during_the_save_is_kept_data() {
        QTest::addColumn<bool>("in_place"); // config.json has a second name: rewritten in place
        QTest::addColumn<int>("writes");    // how often the other program writes
        QTest::newRow("renamed into place, one write") << false << 1;
        QTest::newRow("rewritten in place, one write") << true << 1;
        QTest::newRow("renamed into place, a write at every try") << false << 10;
        QTest::newRow("rewritten in place, a write at every try") << true << 10;
    }
    void write_during_the_save_is_kept() {
        QFETCH(bool, in_place);
        QFETCH(int, writes);
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QString config = dir + "/config.json";
        if (in_place)
            QCOMPARE(::link(QFile::encodeName(config).constData(),
                            QFile::encodeName(dir + "/second.json").constData()),
                     0);
        int written = 0;
        QByteArray last;
        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.other_program_writes = writes;
        plan.other_program = [&] {
            ++written;
            last = old_content;
            last.replace("{\"dark\": true}",
                         "{\"dark\": false, \"write\": " + QByteArray::number(written) + "}");
            // An editor replaces the file; where it has a second name, it is written in place.
            const QString to = in_place ? config : dir + "/other.tmp";
            QFile file(to);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(last) != last.size())
                qFatal("the other program cannot write");
            file.close();
            if (!in_place)
                std::filesystem::rename(to.toStdString(), config.toStdString());
        };
        window.app->save_config();
        plan = FaultPlan();

        const auto& shown = window.dialogs.shown;
        QCOMPARE(shown.size(), 1);
        if (writes > 3) {
            QCOMPARE(written, 3);
            QCOMPARE(shown[0].kind, QStringLiteral("error"));
            QCOMPARE(shown[0].text, "Failed to save config.json:\nconfig.json was changed by "
                                    "another program while it was saved.\n" +
                                        left_as_it_was);
            QCOMPARE(read_file(config), last);
            return;
        }
        QCOMPARE(written, 1);
        QCOMPARE(shown[0].kind, QStringLiteral("information"));
        const Json saved = Json::parse(read_file(config).toStdString());
        QCOMPARE(saved["theme"], Json::parse(R"({"dark": false, "write": 1})"));
        QCOMPARE(saved["modes"], window.edited["modes"]);
        if (in_place)
            QCOMPARE(inode(dir + "/second.json"), inode(config));
    }

    // The save replaces the file in the folder it opened: a folder on the way swapped for
    // another between its last look and the rename (here, config.json's own folder moved away
    // and made again with a link in it) does not send the new file elsewhere.
    void swapped_folder_does_not_redirect_the_save() {
        QTemporaryDir base;
        const QString dir = base.filePath("settings");
        EditedWindow window;
        open_edited_window(dir, window);
        if (QTest::currentTestFailed())
            return;
        const QString victim = base.filePath("victim.json");
        write_file(victim, "victim");
        plan.dir = QDir(dir).canonicalPath().toStdString();
        plan.other_program_writes = 1;
        plan.other_program = [&] {
            std::filesystem::rename(dir.toStdString(), (dir + ".moved").toStdString());
            std::filesystem::create_directory(dir.toStdString());
            std::filesystem::create_symlink(victim.toStdString(),
                                            (dir + "/config.json").toStdString());
        };
        window.app->save_config();
        plan = FaultPlan();
        QCOMPARE(window.dialogs.shown.size(), 1);
        QCOMPARE(window.dialogs.shown[0].kind, QStringLiteral("information"));
        QCOMPARE(read_file(dir + ".moved/config.json"), test_support::file_bytes_of(window.edited));
        QVERIFY(QFileInfo(dir + "/config.json").isSymLink());
        QCOMPARE(read_file(victim), QByteArray("victim"));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                     QDir::System),
                 QStringList{"config.json"});
    }

private:
    QString start_dir;
};

QTEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
