#include "storage/config_file.h"

#include "json/json_syntax.h"
#include "storage/durable_file.h"
#include "storage/folder_access.h"
#include "storage/save_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef SETTINGS_HAVE_LIBATTR
#include <attr/error_context.h>
#include <attr/libattr.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#endif

namespace hotkeys {
namespace {

#ifdef Q_OS_WIN
constexpr std::string_view platform_newline = "\r\n";
#else
constexpr std::string_view platform_newline = "\n";
#endif

// "Line 3, column 12: what is wrong." for the place `offset` of `text`.
QString placed(std::string_view text, std::size_t offset, const QString& what) {
    const auto place = JsonSyntax::place_of(text, offset);
    return QStringLiteral("Line %1, column %2: %3.").arg(place.line).arg(place.column).arg(what);
}

QString invalid_message(const QString& path, const QString& detail) {
    return QStringLiteral("The settings in %1 cannot be used:\n%2\n\nThe file was left unchanged.")
        .arg(path, detail);
}

// Why the program itself refuses what is at config.json's place, in plain words.
QString not_a_file_kind(const char* kind) {
    return QStringLiteral("config.json is %1, not a file.").arg(QLatin1String(kind));
}

#ifdef Q_OS_UNIX
QString not_a_file(mode_t mode) {
    return not_a_file_kind(kind_of(mode));
}

QString link_loop() {
    return QStringLiteral("config.json is a loop of symbolic links (or a chain of more than 40 "
                          "of them).");
}

QString untrusted_link(const QByteArray& link) {
    return QStringLiteral("config.json is reached through the symbolic link %1, which another "
                          "account made or may change. Such a link is not followed while this "
                          "program runs as root, or for a file that is not this user's.")
        .arg(QFile::decodeName(link));
}
#endif

#ifdef Q_OS_WIN
// QSaveFile refuses a directory, and an existing file that may not be written, with a sentence of
// its own before it asks the system anything; this is the system's reason for the same refusal.
// Windows refuses to open a directory, or a file marked read-only, for writing with "access
// denied"; it has no EISDIR.
QString refusal_reason(const QString& path, const QSaveFile& file) {
    if (QFileInfo(path).isDir() || (QFileInfo::exists(path) && !QFileInfo(path).isWritable()))
        return qt_error_string(ERROR_ACCESS_DENIED);
    return file.errorString();
}
#endif

using Left = ConfigFile::SaveResult::Left;

ConfigFile::SaveResult failed(const QString& reason, Left left = Left::Unchanged) {
    ConfigFile::SaveResult result;
    result.error = reason;
    result.left = left;
    return result;
}

ConfigFile::SaveResult saved() {
    ConfigFile::SaveResult result;
    result.ok = true;
    return result;
}

#ifdef Q_OS_WIN
// The Windows handle under an open QFileDevice (Qt hands out a C runtime descriptor for it).
HANDLE native_handle(QFileDevice& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
}

// Whether a failure to create the temporary file was the system's "access denied".
bool is_access_denied(const QString& reason) {
    return reason == qt_error_string(ERROR_ACCESS_DENIED);
}

QString out_of_memory_reason() {
    return qt_error_string(ERROR_NOT_ENOUGH_MEMORY);
}

// Reserves disk room for `size` bytes without changing the file's length (the allocation size is
// not the end of the file), so that a full disk is met before any old byte is overwritten. Only a
// longer content needs new room. A file system that cannot reserve (FAT, some network shares,
// Wine on some hosts) is written without a reservation; only a full disk stops the write.
QString reserve_room(QFileDevice& file, qint64 size) {
    if (size <= file.size())
        return {};
    FILE_ALLOCATION_INFO info;
    info.AllocationSize.QuadPart = size;
    if (::SetFileInformationByHandle(native_handle(file), FileAllocationInfo, &info, sizeof info))
        return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return qt_error_string(static_cast<int>(error));
    return {};
}
#else
QString out_of_memory_reason() {
    return qt_error_string(ENOMEM);
}

// Reserves disk room for `size` bytes, so that a full disk is met before any old byte is
// overwritten. Linux reserves it without changing the file's length (FALLOC_FL_KEEP_SIZE): a
// write that then fails, or a process killed while writing, leaves no tail of NUL bytes. Where that
// is not offered (another system, or a file system that refuses the flag), posix_fallocate
// reserves it by making the file as long as the new content; a failure gives the file its old
// length again, and so does putting the old bytes back. A file system that cannot reserve room at
// all (EOPNOTSUPP) is written without a reservation. On copy-on-write file systems (btrfs, ZFS)
// an overwrite goes to new blocks, and a reservation covers only the blocks the file does not
// have yet: there a full disk can still stop the write midway.
QString reserve_room(QFileDevice& file, qint64 size) {
    if (size <= 0)
        return {};
    const int fd = file.handle();
#if defined(Q_OS_LINUX) && defined(FALLOC_FL_KEEP_SIZE)
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return {};
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return qt_error_string(errno);
#endif
    struct stat before;
    if (::fstat(fd, &before) != 0)
        return qt_error_string(errno);
    const int error = ::posix_fallocate(fd, 0, size);
    if (error == 0 || error == EOPNOTSUPP)
        return {};
    // A failed reservation may still have lengthened the file; give it its old length.
    struct stat after;
    if (::fstat(fd, &after) == 0 && after.st_size != before.st_size)
        static_cast<void>(::ftruncate(fd, before.st_size));
    return qt_error_string(error);
}
#endif

// Reads the whole open file from its start into `bytes`, to its end as it is now, and leaves the
// position at the start again. Returns the system's reason for a failure, or an empty string.
QString read_whole(QFileDevice& file, std::string& bytes) {
    if (!file.seek(0))
        return file.errorString();
    try {
        bytes.clear();
        bytes.reserve(static_cast<std::size_t>(std::max<qint64>(file.size(), 0)));
        char chunk[64 * 1024];
        for (;;) {
            const qint64 count = file.read(chunk, sizeof chunk);
            if (count < 0)
                return file.errorString();
            if (count == 0)
                break;
            bytes.append(chunk, static_cast<std::size_t>(count));
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory_reason();
    }
    if (!file.seek(0))
        return file.errorString();
    return {};
}

// Writes `old` back over a file whose rewrite in place failed midway, gives it its old length and
// flushes it to disk. Returns whether all of that worked: the file is then as it was before the
// save.
bool put_back(QFileDevice& file, const std::string& old) {
#ifdef Q_OS_UNIX
    // pwrite writes at the offset it is given, whatever position the failed write left behind.
    const int fd = file.handle();
    for (std::size_t done = 0; done < old.size();) {
        const ssize_t count =
            ::pwrite(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 && ::fsync(fd) == 0;
#else
    return file.seek(0) && write_all(file, old).isEmpty() &&
           file.resize(static_cast<qint64>(old.size())) && flush_to_disk(file).isEmpty();
#endif
}

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `name` is the name of a temporary file of a save of `target_name`, or of the one that
// makes config.json from the example: "<target_name>.saving-" and six letters or digits. On
// Windows also "<target_name>." and six letters, as QSaveFile names its own, but only where their
// cases are mixed as no word is written ("aBcDeF", not "backup", "BACKUP" or "Backup"): a file the
// user named so is never taken for one.
bool is_temporary_name(std::string_view name, std::string_view target_name) {
    if (name.substr(0, target_name.size()) != target_name)
        return false;
    const std::string_view rest = name.substr(target_name.size());
    if (rest.size() == ConfigFile::temporary_marker.size() + 6 &&
        rest.substr(0, ConfigFile::temporary_marker.size()) == ConfigFile::temporary_marker)
        return std::all_of(rest.end() - 6, rest.end(), is_letter_or_digit);
#ifdef Q_OS_WIN
    if (rest.size() != 7 || rest[0] != '.')
        return false;
    const std::string_view random = rest.substr(1);
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const bool letters =
        std::all_of(random.begin(), random.end(), [&](char c) { return upper(c) || lower(c); });
    const bool capitalized =
        upper(random[0]) && std::all_of(random.begin() + 1, random.end(), lower);
    return letters && std::any_of(random.begin(), random.end(), upper) &&
           std::any_of(random.begin(), random.end(), lower) && !capitalized;
#else
    return false;
#endif
}

#ifndef Q_OS_UNIX
// The file that a save of `path` writes (QSaveFile follows a chain of links itself).
QString saved_file(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}
#endif

ConfigFile::SaveResult changed_file() {
    ConfigFile::SaveResult result;
    result.error = QStringLiteral("config.json was changed by another program while it was saved.");
    result.changed = true;
    return result;
}

#ifdef Q_OS_UNIX
// Whether all of the file open as `fd` is `bytes`, read from its start.
bool holds_bytes(int fd, std::string_view bytes) {
    char chunk[64 * 1024];
    for (std::size_t done = 0;;) {
        const ssize_t count = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return done == bytes.size();
        const auto length = static_cast<std::size_t>(count);
        if (done + length > bytes.size() ||
            std::string_view(chunk, length) != bytes.substr(done, length))
            return false;
        done += length;
    }
}

// Whether the file a save is about to replace, `now` (none where nothing has its name), is other
// than the save expected; `holds` tells whether it holds given bytes, where that must be read.
template <typename Holds>
bool other_than_expected(const ConfigFile::Expected& expected, const struct stat* now,
                         Holds holds) {
    if (now == nullptr)
        return expected.identity.exists;
    if (!expected.identity.exists || !S_ISREG(now->st_mode))
        return true;
    if (identity_of(*now).same_as(expected.identity) &&
        (expected.identity.settled || !expected.bytes))
        return false;
    if (!expected.bytes || now->st_size != static_cast<off_t>(expected.bytes->size()))
        return true;
    return !holds(std::string_view(*expected.bytes));
}
#endif

// Whether the file open as `file`, whose bytes are `old`, is still what the save expected.
bool still_expected(QFileDevice& file, const std::string& old,
                    const ConfigFile::Expected& expected) {
#ifdef Q_OS_UNIX
    struct stat now;
    if (::fstat(file.handle(), &now) != 0)
        return false;
    return !other_than_expected(expected, &now,
                                [&old](std::string_view bytes) { return old == bytes; });
#else
    return expected.identity.exists && (!expected.bytes || old == *expected.bytes);
#endif
}

// Rewrites the existing file open as `file` with `bytes` in place. Its old bytes are read, and
// compared with `expected`, where given: a file other than expected is left as it is. Then the
// room for the new content is reserved first, so that a full disk is met before any old byte is
// overwritten; the old bytes then go to a journal beside `saved_path`, the file's path (see
// SaveJournal), so that a crash midway is undone at the next start. Then the content is written,
// the file cut to its new length and flushed, and the journal removed. When any of that fails
// after the first byte was written, the old bytes are written back and the file given its old
// length: the result says whether that worked. A folder that takes no new file has no journal:
// there the file is rewritten without one.
ConfigFile::SaveResult write_in_place(QFile& file, const QString& saved_path,
                                      std::string_view bytes,
                                      const ConfigFile::Expected* expected) {
    std::string old;
    if (const QString error = read_whole(file, old); !error.isEmpty())
        return failed(error);
    // The last look before the first byte is overwritten.
    if (expected != nullptr && !still_expected(file, old, *expected))
        return changed_file();
    const auto size = static_cast<qint64>(bytes.size());
    if (const QString error = reserve_room(file, size); !error.isEmpty())
        return failed(error);
#ifdef Q_OS_UNIX
    // What the file is once its room is reserved: the journal's flushes take a while, and a write
    // by another program meanwhile is looked for again after them.
    struct stat before_journal;
    const bool known = ::fstat(file.handle(), &before_journal) == 0;
#endif
    SaveJournal journal(saved_path);
    if (QString error; journal.write(file.handle(), old, error) == SaveJournal::Written::Failed)
        return failed(error);
#ifdef Q_OS_UNIX
    if (expected != nullptr) {
        struct stat now;
        if (!known || ::fstat(file.handle(), &now) != 0 ||
            !identity_of(now).same_as(identity_of(before_journal))) {
            journal.remove();
            return changed_file();
        }
    }
#endif
    QString error = write_all(file, bytes);
    if (error.isEmpty() && !file.resize(size))
        error = file.errorString();
    if (error.isEmpty())
        error = flush_to_disk(file);
    if (!error.isEmpty()) {
        // A file that could not be put back keeps its journal, which the next start puts back.
        if (!put_back(file, old))
            return failed(error, Left::MayBeDamaged);
        journal.remove();
        return failed(error, Left::PutBack);
    }
    journal.remove();
    return saved();
}

#ifdef Q_OS_UNIX
// Opens the existing regular file at `target` (never through a link, never waiting) and rewrites
// it in place.
ConfigFile::SaveResult write_in_place(const FileTarget& target, std::string_view bytes,
                                      const ConfigFile::Expected* expected) {
    const int fd = target.open(O_RDWR);
    if (fd < 0)
        return failed(qt_error_string(errno));
    QFile file;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return expected != nullptr ? changed_file() : failed(qt_error_string(EINVAL));
    }
    return write_in_place(file, QFile::decodeName(target.path()), bytes, expected);
}

// The file a save replaces, as it is before the save (symbolic links followed).
struct OldFile {
    bool exists = false;
    struct stat status {};
};

// A file with more than one hard link stays one file for all its names only while it is
// rewritten where it is: a new file renamed into place would leave the other names holding the
// old content.
bool has_other_names(const OldFile& old) {
    return old.exists && old.status.st_nlink > 1;
}

// Gives the new file the old file's owner and group where they differ, as when root saves a
// user's file: a new file belongs to whoever creates it, and the owner would lose their own
// settings. Returns false where the process may not set them: a user other than root, or a root
// without the right to (a network file system that maps root to nobody, a user namespace that
// does not map the owner). The mode is not touched.
bool give_old_owner(int fd, const OldFile& old) {
    if (!old.exists)
        return true;
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.status.st_uid && now.st_gid == old.status.st_gid)
        return true;
    return ::fchown(fd, old.status.st_uid, old.status.st_gid) == 0;
}

// "<target>.saving-XXXXXX": a name beside `target` for a temporary file.
QByteArray temporary_name(const QByteArray& target) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + QByteArray(ConfigFile::temporary_marker.data(),
                                          qsizetype(ConfigFile::temporary_marker.size()));
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

// A new file in the opened folder `dir` that takes the name `target` there once written,
// replacing the file there in one step. Unnamed (Linux's O_TMPFILE) where the file system offers
// that, so that nothing of it is ever seen under a name before it is whole; otherwise named
// "<target>.saving-XXXXXX". Dropped (closed, and removed where it has a name) unless committed. The
// file is locked (flock) from its creation on, so that the removal of leftovers by another window
// leaves it alone.
class TemporaryFile {
public:
    TemporaryFile(int dir, QByteArray target) : dir_(dir), target_(std::move(target)) {}
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file with `mode` (less the umask). Returns 0, or the system's error number.
    int create(mode_t mode) {
#ifdef O_TMPFILE
        // An unnamed file is named later through /proc, as Qt does; without /proc it is not made.
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                static_cast<void>(::flock(fd_, LOCK_EX));
                return 0;
            }
            // EISDIR: a kernel that does not know O_TMPFILE.
            if (errno != EOPNOTSUPP && errno != EISDIR)
                return errno;
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = temporary_name(target_);
            fd_ = ::openat(dir_, name.constData(),
                           O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                // Another window's removal of leftovers may have taken it before the lock did.
                struct stat status;
                if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &status) == 0 &&
                    status.st_nlink == 0) {
                    ::close(fd_);
                    fd_ = -1;
                    continue;
                }
                name_ = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int handle() const {
        return fd_;
    }

    // Gives an unnamed file a temporary name, which the rename needs (linkat cannot replace a
    // file): done before the save's last look, so that only the rename follows it. Returns 0, or
    // the system's error number.
    int name() {
        for (int attempt = 0; name_.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray candidate = temporary_name(target_);
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
            if (::linkat(AT_FDCWD, self.constData(), dir_, candidate.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                name_ = candidate;
            else if (errno != EEXIST)
                return errno;
        }
        return name_.isEmpty() ? EEXIST : 0;
    }

    // Renames the file to `target`, replacing what is there. Returns 0, or the system's error
    // number (the file is then still dropped).
    int commit() {
        if (const int error = name(); error != 0)
            return error;
        if (::renameat(dir_, name_.constData(), dir_, target_.constData()) != 0)
            return errno;
        name_.clear();
        return 0;
    }

    void discard() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!name_.isEmpty())
            ::unlinkat(dir_, name_.constData(), 0);
        name_.clear();
    }

private:
    int dir_;
    QByteArray target_;
    QByteArray name_; // empty while unnamed, and once committed
    int fd_ = -1;
};

// Whether the file now at `target`'s name is still what the save expected.
bool still_expected(const FileTarget& target, const ConfigFile::Expected& expected) {
    struct stat now;
    const bool exists =
        ::fstatat(target.directory(), target.name().constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return false;
    return !other_than_expected(expected, exists ? &now : nullptr, [&target](std::string_view b) {
        const int fd = target.open(O_RDONLY);
        const bool holds = fd >= 0 && holds_bytes(fd, b);
        if (fd >= 0)
            ::close(fd);
        return holds;
    });
}

// Writes all of `bytes` to `fd`; a short write is retried until it fails with the system's reason.
// Returns that reason, or an empty string.
QString write_all(int fd, std::string_view bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return qt_error_string(errno);
        if (count == 0)
            return qt_error_string(EIO);
        written += static_cast<std::size_t>(count);
    }
    return {};
}

#ifdef SETTINGS_HAVE_LIBATTR
// The first error number that copying attributes met.
struct AttributeErrors : error_context {
    int first = 0;
};

void note_attribute_error(error_context* context, const char*, ...) {
    auto* errors = static_cast<AttributeErrors*>(context);
    if (errors->first == 0)
        errors->first = errno;
}

// Every attribute, the ACL among them (which attr_copy_check_permissions would leave out), except
// those the system's list (/etc/xattr.conf) says to skip, and security labels and capabilities,
// which the system's policy gives a new file.
int attribute_to_copy(const char* name, error_context* context) {
    return std::string_view(name).substr(0, 9) != "security." &&
           attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}
#endif

// Copies the extended attributes of the old file, `old` at `target`, its ACL among them, to the
// new file `to`. After the new file's mode: setting the mode of a file with an ACL rewrites its
// ACL's mask. The old file is opened through the folder the save resolved, never through a link,
// and only the file that was checked is copied from: one that took its name meanwhile is left to
// the save's last look. Returns 0, or the system's error number; a file system without extended
// attributes (EOPNOTSUPP), and an old file this user may not read, count as copied.
int copy_attributes(const FileTarget& target, const struct stat& old, int to) {
#ifdef SETTINGS_HAVE_LIBATTR
    const int fd = target.open(O_RDONLY | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == EACCES || errno == ELOOP ? 0 : errno;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) {
        ::close(fd);
        return 0;
    }
    const QByteArray from = target.path();
    AttributeErrors errors;
    errors.error = note_attribute_error;
    errors.quote = nullptr;
    errors.quote_free = nullptr;
    const int result =
        ::attr_copy_fd(from.constData(), fd, from.constData(), to, attribute_to_copy, &errors);
    ::close(fd);
    if (result == 0 || errors.first == EOPNOTSUPP)
        return 0;
    return errors.first != 0 ? errors.first : EIO;
#else
    Q_UNUSED(target);
    Q_UNUSED(old);
    Q_UNUSED(to);
    return 0;
#endif
}

// Removes the temporary files that saves cut short left beside `target`: files of this user of
// the temporary files' naming that no one holds locked. A save under way holds its temporary
// file locked from its creation to its rename, so it keeps it.
void remove_leftovers(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0    ? QByteArray(".")
                           : slash == 0 ? QByteArray("/")
                                        : target.left(slash);
    const QByteArray target_name = slash < 0 ? target : target.mid(slash + 1);
    DIR* folder = ::opendir(dir.constData());
    if (folder == nullptr)
        return;
    bool removed = false;
    while (const dirent* entry = ::readdir(folder)) {
        if (!is_temporary_name(entry->d_name, std::string_view(target_name.constData(),
                                                               std::size_t(target_name.size()))))
            continue;
        const QByteArray name = dir + '/' + entry->d_name;
        struct stat found;
        if (::lstat(name.constData(), &found) != 0 || !S_ISREG(found.st_mode) ||
            found.st_uid != ::geteuid() || found.st_nlink != 1)
            continue;
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            held.st_ino == found.st_ino && held.st_dev == found.st_dev && held.st_nlink == 1)
            removed |= ::unlink(name.constData()) == 0;
        ::close(fd);
    }
    ::closedir(folder);
    if (!removed)
        return;
    static_cast<void>(flush_folder(AT_FDCWD, dir.constData()));
}

// Writes `bytes` through a temporary file beside the file at `target` (at the end of its symbolic
// links) that then replaces it, so a failure at any point leaves the old file as it was.
// The new file gets the old one's mode, owner and group; a file that did not exist yet is made
// readable and writable by its owner alone (0600), as it holds the api_key, and is so from its
// creation on. The file is flushed to disk once, before the rename, and its directory after it.
// Where the new file cannot be given the old one's owner and group, or where no temporary file can
// be created in a directory the user may not write to, the old file is rewritten in place instead.
// Right before the rename, the file there is compared with `expected`, where given.
//
// QSaveFile is not used here: its commit() flushes the file a second time and ignores a failure
// to, and it never flushes the directory.
ConfigFile::SaveResult replace_file(const FileTarget& target, std::string_view bytes,
                                    const OldFile& old, const ConfigFile::Expected* expected) {
    if (old.exists && !may_write(target.path().constData()))
        return failed(qt_error_string(errno));

    TemporaryFile file(target.directory(), target.name());
    // The new file is its owner's alone from the start: it holds the api_key.
    if (const int error = file.create(S_IRUSR | S_IWUSR); error != 0) {
        // In a directory the user may not write to, the temporary file cannot be created
        // (EACCES); a file the user may write is then rewritten in place. Only in that case: any
        // other failure to create the temporary file is reported and keeps the old file.
        if (error == EACCES && old.exists)
            return write_in_place(target, bytes, expected);
        return failed(qt_error_string(error));
    }
    if (!give_old_owner(file.handle(), old)) {
        file.discard();
        return write_in_place(target, bytes, expected);
    }
    // The old file's mode, or, for a file that did not exist yet, its owner's alone (0600)
    // whatever the umask. After the owner: a change of owner may clear mode bits.
    const mode_t mode = old.exists ? old.status.st_mode & 0777 : S_IRUSR | S_IWUSR;
    if (::fchmod(file.handle(), mode) != 0)
        return failed(qt_error_string(errno));
    // The ACL and the other extended attributes, after the mode; a failure keeps the old file.
    if (old.exists) {
        if (const int error = copy_attributes(target, old.status, file.handle()); error != 0)
            return failed(qt_error_string(error));
    }
    if (const QString error = write_all(file.handle(), bytes); !error.isEmpty())
        return failed(error);
    // The one flush of the file itself, before the rename: a failure keeps the old file.
    if (::fsync(file.handle()) != 0)
        return failed(qt_error_string(errno));
    // The last look before the rename: the file there must be the one the save's plan read.
    if (expected != nullptr) {
        if (const int error = file.name(); error != 0)
            return failed(qt_error_string(error));
        if (!still_expected(target, *expected))
            return changed_file();
    }
    if (const int error = file.commit(); error != 0)
        return failed(qt_error_string(error));
    if (const QString error = flush_folder(target.directory(), "."); !error.isEmpty())
        return failed(error, Left::NotFlushed);
    return saved();
}
#else
// Opens the existing file at `path` and rewrites it in place.
ConfigFile::SaveResult write_in_place(const QString& path, std::string_view bytes,
                                      const ConfigFile::Expected* expected) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    return write_in_place(file, saved_file(path), bytes, expected);
}

// Whether the file at `path` still holds what the save expected.
bool still_expected(const QString& path, const ConfigFile::Expected& expected) {
    if (!expected.identity.exists)
        return !QFileInfo::exists(path);
    if (!expected.bytes)
        return QFileInfo(path).isFile();
    return ConfigFile::holds(path, *expected.bytes).has_value();
}

// Writes `bytes` through a temporary file beside `path` that then replaces the old file, so a
// failure at any point leaves the old file as it was. Where no temporary file can be created in a
// directory the user may not write to, the old file is rewritten in place instead.
//
// What makes the replace last on Windows: the new file is flushed to disk (FlushFileBuffers)
// before it replaces the old one, so the name never leads to a file whose bytes are not on the
// disk yet. QSaveFile then replaces the old file with MoveFileEx, a change to the directory that
// NTFS records in its journal; Windows offers no call to flush a directory itself, so nothing
// more is done. QSaveFile::commit() flushes the file once more, ignoring a failure to; it cannot
// be told not to, so the flush that counts is the one here, whose failure keeps the old file.
ConfigFile::SaveResult replace_file(const QString& path, std::string_view bytes,
                                    const ConfigFile::Expected* expected) {
    // QSaveFile's own buffer would meet a full disk only while committing, and commit() then
    // neither notices the failed write nor a failed flush to disk: it would put a short or empty
    // file in place of the old one. So the bytes are written unbuffered, a short write is retried
    // until it fails with the system's reason, and the file is flushed to disk before the commit.
    // QSaveFile follows a chain of symbolic links and replaces the file at its end, so the links
    // stay links.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // In a directory the user may not write to, the temporary file cannot be created
        // ("access denied"); a file the user may write is then rewritten in place. Only in that
        // case: any other failure to create the temporary file is reported and keeps the old
        // file.
        if (file.error() == QFileDevice::OpenError && is_access_denied(file.errorString()) &&
            QFileInfo(path).isFile())
            return write_in_place(path, bytes, expected);
        return failed(file.error() == QFileDevice::WriteError ? refusal_reason(path, file)
                                                              : file.errorString());
    }
    QString error = write_all(file, bytes);
    if (error.isEmpty())
        error = flush_to_disk(file);
    if (!error.isEmpty()) {
        // commit() after cancelWriting() removes the temporary file and keeps the old one.
        file.cancelWriting();
        file.commit();
        return failed(error);
    }
    // The last look before the replace: the file there must be what the save's plan read.
    if (expected != nullptr && !still_expected(path, *expected)) {
        file.cancelWriting();
        file.commit();
        return changed_file();
    }
    if (!file.commit())
        return failed(file.errorString());
    return saved();
}

// Removes the temporary files that saves cut short left beside `target` (is_temporary_name()). A
// save under way holds its temporary file open without sharing, so it cannot be removed.
void remove_leftovers(const QString& target) {
    const QFileInfo info(target);
    const QString target_name = info.fileName();
    const QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList({target_name + QStringLiteral(".*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray bytes = name.toUtf8();
        const QByteArray expected = target_name.toUtf8();
        if (is_temporary_name(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                              std::string_view(expected.constData(), std::size_t(expected.size()))))
            QFile::remove(dir.filePath(name));
    }
}

#endif

// "200 GB", "1.5 MB", "120 bytes": a size in the units a file manager shows (1 KB = 1024 bytes).
QString human_size(qint64 bytes) {
    QString text = QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    text.replace(QStringLiteral(".0 "), QStringLiteral(" "));
    return text;
}

QString too_large_detail(const QString& size, qint64 largest) {
    return QStringLiteral("The file is %1, too large to be settings: this computer reads a "
                          "config.json of up to %2 (a quarter of its memory).")
        .arg(size, human_size(largest));
}

// The message for a file that cannot be read for `detail`.
QString unread_message(const QString& path, const QString& detail) {
    return QStringLiteral("Cannot read %1:\n%2\n\nThe file was left unchanged.").arg(path, detail);
}

enum class TextRead { Whole, Failed, TooLarge, Changing };

// What is read beyond the size a file had when it was opened, for one that grows a little while
// it is read (a program appending to it that is just finishing).
constexpr qint64 read_margin = 64 * 1024;

// Reads the open file, `size` bytes long when it was opened, into `bytes`, once, into the buffer
// the document keeps. A file that grows meanwhile is read up to its size and a margin; beyond
// that, once more up to its size then and a margin, and where it grows beyond that too, it is
// refused as Changing. Never more than `largest` bytes; one that shrinks is read to its new end.
// Throws std::bad_alloc where the memory for the text cannot be had.
TextRead read_text(QFile& file, qint64 size, qint64 largest, std::string& bytes) {
    // The file comes in pieces through a small buffer, appended within the room reserved: the
    // text's pages are written once, by the copy. Sizing the text first would have filled them
    // with zeros before the read, which took longer than the copy itself.
    char chunk[64 * 1024];
    qint64 bound = std::min(largest, size + read_margin);
    bool looked_again = false;
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        if (count < 0)
            return TextRead::Failed;
        if (count == 0)
            break;
        // The file may grow while it is read.
        const qint64 read = static_cast<qint64>(bytes.size()) + count;
        if (read > bound && bound < largest && !looked_again) {
            looked_again = true;
            bound = std::min(largest, std::max<qint64>(file.size(), 0) + read_margin);
        }
        if (read > bound)
            return bound < largest ? TextRead::Changing : TextRead::TooLarge;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return file.error() == QFileDevice::NoError ? TextRead::Whole : TextRead::Failed;
}

} // namespace

qint64 ConfigFile::largest_readable_size() {
    qint64 memory = 0;
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status))
        memory = static_cast<qint64>(std::min<DWORDLONG>(status.ullTotalPhys, INT64_MAX));
#elif defined(_SC_PHYS_PAGES)
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0 && pages <= INT64_MAX / page_size)
        memory = static_cast<qint64>(pages) * page_size;
#endif
    // Where the system does not say, 4 GB of memory is assumed.
    if (memory <= 0)
        memory = qint64(4) << 30;
    return memory / 4;
}

namespace {

// A file the program itself refuses to read, and to replace, for `detail`.
ConfigFile::LoadResult refused(const QString& path, const QString& detail) {
    ConfigFile::LoadResult result;
    result.status = ConfigFile::LoadStatus::Unreadable;
    result.replaceable = false;
    result.detail = detail;
    result.problem = unread_message(path, detail);
    return result;
}

ConfigFile::LoadResult cannot_open(const QString& path, const QString& reason) {
    ConfigFile::LoadResult result;
    result.status = ConfigFile::LoadStatus::Unreadable;
    result.detail = reason;
    result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, reason);
    return result;
}

// Opens config.json for reading as `file`: only a regular file, never through a link that is not
// followed, never waiting. Returns nothing where it is open, else the load's result.
std::optional<ConfigFile::LoadResult> open_to_read(const QString& path, QFile& file,
                                                   FileIdentity& identity) {
#ifdef Q_OS_UNIX
    const FileTarget target = FileTarget::resolve(QFile::encodeName(path));
    switch (target.result()) {
    case FileTarget::Status::Found:
        break;
    case FileTarget::Status::Missing: {
        ConfigFile::LoadResult missing;
        missing.status = ConfigFile::LoadStatus::Missing;
        return missing;
    }
    case FileTarget::Status::Failed:
        // Nothing at the path: a folder on the way is missing, or is a file.
        if (target.error() == ENOENT || target.error() == ENOTDIR) {
            ConfigFile::LoadResult missing;
            missing.status = ConfigFile::LoadStatus::Missing;
            return missing;
        }
        return cannot_open(path, qt_error_string(target.error()));
    case FileTarget::Status::Loop:
        return refused(path, link_loop());
    case FileTarget::Status::Untrusted:
        return refused(path, untrusted_link(target.link()));
    }
    if (!S_ISREG(target.status().st_mode))
        return refused(path, not_a_file(target.status().st_mode));
    const int fd = target.open(O_RDONLY);
    if (fd < 0) {
        // A file this user may not read (EACCES) is known by what its name shows, so that a save
        // the user agreed to replaces that very file.
        ConfigFile::LoadResult unreadable = cannot_open(path, qt_error_string(errno));
        unreadable.identity = identity_of(target.status());
        return unreadable;
    }
    // Something else may have taken the name since it was looked up.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refused(path, not_a_file(status.st_mode));
    }
    identity = identity_of(status);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return cannot_open(path, file.errorString());
    }
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        ConfigFile::LoadResult missing;
        missing.status = ConfigFile::LoadStatus::Missing;
        return missing;
    }
    if (info.isDir())
        return refused(path, not_a_file_kind("a folder"));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return cannot_open(path, file.errorString());
    // Windows' saves compare bytes alone: the identity only says that there was a file.
    identity.exists = true;
    identity.size = file.size();
#endif
    return std::nullopt;
}

} // namespace

ConfigFile::LoadResult ConfigFile::load(const QString& path, qint64 largest) {
    LoadResult result;
    QFile file;
    if (std::optional<LoadResult> refusal = open_to_read(path, file, result.identity))
        return std::move(*refusal);

    result.status = LoadStatus::Unreadable;
    const qint64 size = std::max<qint64>(file.size(), 0);
    if (size > largest) {
        result.detail = too_large_detail(human_size(size), largest);
        result.problem = unread_message(path, result.detail);
        return result;
    }
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size));
        switch (read_text(file, size, largest, bytes)) {
        case TextRead::Whole:
            break;
        case TextRead::Failed:
            result.detail = file.errorString();
            result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, result.detail);
            return result;
        case TextRead::Changing: {
            // Another program is writing it: its text is not whole yet.
            LoadResult changing =
                refused(path, QStringLiteral("config.json is changing while it is read."));
            changing.replaceable = true;
            changing.identity = result.identity;
            return changing;
        }
        case TextRead::TooLarge:
            // It grew while it was read.
            result.detail =
                too_large_detail(QStringLiteral("more than ") + human_size(largest), largest);
            result.problem = unread_message(path, result.detail);
            return result;
        }
        file.close();

        result.status = LoadStatus::Invalid;
        if (bytes.empty()) {
            // The reader would only say that the input ended; an empty file is worth naming.
            result.detail = QStringLiteral("config.json is empty.");
            result.problem = invalid_message(path, result.detail);
            return result;
        }
        ConfigDocument::Fault fault;
        // On a fault the text comes back untouched: read() takes it only when it keeps it.
        std::optional<ConfigDocument> read = ConfigDocument::read(std::move(bytes), fault);
        if (!read) {
            result.bytes = std::move(bytes);
            const std::string_view text =
                std::string_view(result.bytes).substr(byte_order_mark_length(result.bytes));
            result.detail = placed(text, fault.offset, QString::fromStdString(fault.message));
            result.problem = invalid_message(path, result.detail);
            return result;
        }
        result.status = LoadStatus::Loaded;
        result.document = std::move(*read);
    } catch (const std::bad_alloc&) {
        // The second line of defence: a file within the limit whose text or index could not be
        // allocated all the same.
        LoadResult refused;
        refused.status = LoadStatus::Unreadable;
        refused.identity = result.identity;
        refused.detail = QStringLiteral("The file is %1, and there is not enough free memory to "
                                        "hold it.")
                             .arg(human_size(size));
        refused.problem = unread_message(path, refused.detail);
        return refused;
    }
    return result;
}

std::optional<FileIdentity> ConfigFile::holds(const QString& path, std::string_view bytes) {
#ifdef Q_OS_UNIX
    const FileTarget target = FileTarget::resolve(QFile::encodeName(path));
    if (target.result() != FileTarget::Status::Found || !S_ISREG(target.status().st_mode))
        return std::nullopt;
    const int fd = target.open(O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    struct stat status;
    std::optional<FileIdentity> identity;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == static_cast<off_t>(bytes.size()) && holds_bytes(fd, bytes))
        identity = identity_of(status);
    ::close(fd);
    return identity;
#else
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) ||
        file.size() != static_cast<qint64>(bytes.size()))
        return std::nullopt;
    const QByteArray now = file.readAll();
    if (file.error() != QFileDevice::NoError ||
        std::string_view(now.constData(), static_cast<std::size_t>(now.size())) != bytes)
        return std::nullopt;
    FileIdentity identity;
    identity.exists = true;
    identity.size = now.size();
    return identity;
#endif
}

std::string_view ConfigFile::newline() {
    return platform_newline;
}

std::string ConfigFile::serialize(const ConfigDocument& document) {
    return document.write(platform_newline);
}

ConfigFile::Recovery ConfigFile::recover_interrupted_save(const QString& path) {
#ifdef Q_OS_UNIX
    // Only where the save itself would go: a loop, a link the link rule does not follow or a
    // folder that cannot be looked into leaves everything as it is.
    const FileTarget target = FileTarget::resolve(QFile::encodeName(path));
    if (target.result() != FileTarget::Status::Found &&
        target.result() != FileTarget::Status::Missing)
        return {};
    const QString file = QFile::decodeName(target.path());
#else
    const QString file = saved_file(path);
#endif
    const SaveJournal::Recovery journal = SaveJournal::recover(file);
#ifdef Q_OS_UNIX
    remove_leftovers(QFile::encodeName(file));
#else
    remove_leftovers(file);
#endif
    Recovery recovery;
    recovery.restored = journal.restored;
    recovery.error = journal.error;
    return recovery;
}

ConfigFile::SaveResult ConfigFile::save(const QString& path, std::string_view bytes,
                                        const Expected* expected) {
#ifdef Q_OS_UNIX
    const FileTarget target = FileTarget::resolve(QFile::encodeName(path));
    OldFile old;
    switch (target.result()) {
    case FileTarget::Status::Found:
        if (S_ISDIR(target.status().st_mode))
            return failed(qt_error_string(EISDIR));
        // Never written into a device or a pipe, nor replaced: it is no settings of anyone's.
        if (!S_ISREG(target.status().st_mode))
            return failed(not_a_file(target.status().st_mode));
        old.exists = true;
        old.status = target.status();
        break;
    case FileTarget::Status::Missing:
        break;
    case FileTarget::Status::Failed:
        return failed(qt_error_string(target.error()));
    case FileTarget::Status::Loop:
        return failed(link_loop());
    case FileTarget::Status::Untrusted:
        return failed(untrusted_link(target.link()));
    }
    // A file known by other names, too, is rewritten in place, so that each of them sees the save.
    return has_other_names(old) ? write_in_place(target, bytes, expected)
                                : replace_file(target, bytes, old, expected);
#else
    return replace_file(path, bytes, expected);
#endif
}

} // namespace hotkeys
