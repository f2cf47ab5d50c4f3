#include "config_file.h"

#include "json_syntax.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Writes all of `bytes` from the file's current position; a short write is retried until it
// fails with the system's reason. Returns that reason, or an empty string.
QString write_all(QFileDevice& file, std::string_view bytes) {
    const auto size = static_cast<qint64>(bytes.size());
    for (qint64 written = 0; written < size;) {
        const qint64 count = file.write(bytes.data() + written, size - written);
        if (count <= 0)
            return file.errorString();
        written += count;
    }
    return {};
}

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

// Flushes what was written to the disk itself. Returns the system's reason for a failure.
QString flush_to_disk(QFileDevice& file) {
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        return qt_error_string(errno);
#elif defined(Q_OS_WIN)
    if (!::FlushFileBuffers(native_handle(file)))
        return qt_error_string(static_cast<int>(::GetLastError()));
#else
    Q_UNUSED(file);
#endif
    return {};
}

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

// Rewrites the existing file at `path` with `bytes` in place. The file is opened without being
// cut short, its old bytes are read, and the room for the new content is reserved first, so that
// a full disk is met before any old byte is overwritten; then the content is written, the file
// cut to its new length and flushed. When any of that fails after the first byte was written, the
// old bytes are written back and the file given its old length: the result says whether that
// worked.
ConfigFile::SaveResult write_in_place(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    std::string old;
    if (const QString error = read_whole(file, old); !error.isEmpty())
        return failed(error);
    const auto size = static_cast<qint64>(bytes.size());
    if (const QString error = reserve_room(file, size); !error.isEmpty())
        return failed(error);
    QString error = write_all(file, bytes);
    if (error.isEmpty() && !file.resize(size))
        error = file.errorString();
    if (error.isEmpty())
        error = flush_to_disk(file);
    if (!error.isEmpty())
        return failed(error, put_back(file, old) ? Left::PutBack : Left::MayBeDamaged);
    return saved();
}

#ifdef Q_OS_UNIX
// The file a save replaces, as it is before the save (symbolic links followed).
struct OldFile {
    bool exists = false;
    struct stat status {};
};

OldFile examine_old_file(const QString& path) {
    OldFile old;
    old.exists = ::stat(QFile::encodeName(path).constData(), &old.status) == 0 &&
                 S_ISREG(old.status.st_mode);
    return old;
}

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

// The file a save replaces: `path`, or the file at the end of its chain of symbolic links (up to
// 128 of them, as QSaveFile counts), even one that does not exist yet. The links stay links.
QByteArray final_target(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return QFile::encodeName(info.isSymLink() ? path : info.absoluteFilePath());
}

QByteArray directory_of(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
}

// "<target>.XXXXXX": a name beside `target` for a temporary file.
QByteArray temporary_name(const QByteArray& target) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

// A new file in the directory of `target` that takes the name `target` once written, replacing
// the file there in one step. Unnamed (Linux's O_TMPFILE) where the file system offers that, so
// that nothing of it is ever seen under a name before it is whole; otherwise named
// "<target>.XXXXXX". Dropped (closed, and removed where it has a name) unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray target) : target_(std::move(target)) {}
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file with `mode` (less the umask). Returns 0, or the system's error number.
    int create(mode_t mode) {
        const QByteArray dir = directory_of(target_);
#ifdef O_TMPFILE
        // An unnamed file is named later through /proc, as Qt does; without /proc it is not made.
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
            if (fd_ >= 0)
                return 0;
            // EISDIR: a kernel that does not know O_TMPFILE.
            if (errno != EOPNOTSUPP && errno != EISDIR)
                return errno;
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = temporary_name(target_);
            fd_ = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
            if (fd_ >= 0) {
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

    // Renames the file to `target`, replacing what is there. Returns 0, or the system's error
    // number (the file is then still dropped).
    int commit() {
        // An unnamed file first gets a temporary name (linkat cannot replace a file).
        for (int attempt = 0; name_.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = temporary_name(target_);
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                name_ = name;
            else if (errno != EEXIST)
                return errno;
        }
        if (name_.isEmpty())
            return EEXIST;
        if (::rename(name_.constData(), target_.constData()) != 0)
            return errno;
        name_.clear();
        return 0;
    }

    void discard() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!name_.isEmpty())
            ::unlink(name_.constData());
        name_.clear();
    }

private:
    QByteArray target_;
    QByteArray name_; // empty while unnamed, and once committed
    int fd_ = -1;
};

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

// Flushes the directory `dir` to disk, so that a name just given to a file in it survives a power
// cut: without this, the rename may be lost and the old file come back after "saved". A
// directory that cannot be opened for this, or a file system that cannot flush a directory
// (EINVAL), is not flushed. Returns the system's reason for a failure, or an empty string.
QString flush_directory(const QByteArray& dir) {
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result == 0 || error == EINVAL || error == EOPNOTSUPP)
        return {};
    return qt_error_string(error);
}

// Writes `bytes` through a temporary file beside the file that `path` names (at the end of its
// symbolic links) that then replaces it, so a failure at any point leaves the old file as it was.
// The new file gets the old one's mode, owner and group; a file that did not exist yet is made
// readable and writable by its owner alone (0600), as it holds the api_key, and is so from its
// creation on. The file is flushed to disk once, before the rename, and its directory after it.
// Where the new file cannot be given the old one's owner and group, or where no temporary file can
// be created in a directory the user may not write to, the old file is rewritten in place instead.
//
// QSaveFile is not used here: its commit() flushes the file a second time and ignores a failure
// to, and it never flushes the directory.
ConfigFile::SaveResult replace_file(const QString& path, std::string_view bytes,
                                    const OldFile& old) {
    const QByteArray name = QFile::encodeName(path);
    if (QFileInfo(path).isDir())
        return failed(qt_error_string(EISDIR));
    if (QFileInfo::exists(path) && ::access(name.constData(), W_OK) != 0)
        return failed(qt_error_string(errno));

    const QByteArray target = final_target(path);
    TemporaryFile file(target);
    // The new file is its owner's alone from the start: it holds the api_key.
    if (const int error = file.create(S_IRUSR | S_IWUSR); error != 0) {
        // In a directory the user may not write to, the temporary file cannot be created
        // (EACCES); a file the user may write is then rewritten in place. Only in that case: any
        // other failure to create the temporary file is reported and keeps the old file.
        if (error == EACCES && QFileInfo(path).isFile())
            return write_in_place(path, bytes);
        return failed(qt_error_string(error));
    }
    if (!give_old_owner(file.handle(), old)) {
        file.discard();
        return write_in_place(path, bytes);
    }
    // The old file's mode, or, for a file that did not exist yet, its owner's alone (0600)
    // whatever the umask. After the owner: a change of owner may clear mode bits.
    const mode_t mode = old.exists ? old.status.st_mode & 0777 : S_IRUSR | S_IWUSR;
    if (::fchmod(file.handle(), mode) != 0)
        return failed(qt_error_string(errno));
    if (const QString error = write_all(file.handle(), bytes); !error.isEmpty())
        return failed(error);
    // The one flush of the file itself, before the rename: a failure keeps the old file.
    if (::fsync(file.handle()) != 0)
        return failed(qt_error_string(errno));
    if (const int error = file.commit(); error != 0)
        return failed(qt_error_string(error));
    if (const QString error = flush_directory(directory_of(target)); !error.isEmpty())
        return failed(error, Left::NotFlushed);
    return saved();
}
#else
struct OldFile {};

OldFile examine_old_file(const QString&) {
    return {};
}

bool has_other_names(const OldFile&) {
    return false;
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
ConfigFile::SaveResult replace_file(const QString& path, std::string_view bytes, const OldFile&) {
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
            return write_in_place(path, bytes);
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
    if (!file.commit())
        return failed(file.errorString());
    return saved();
}
#endif

// "200 GB", "1.5 MB", "120 bytes": a size in the units a file manager shows (1 KB = 1024 bytes).
QString human_size(qint64 bytes) {
    QString text = QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    text.replace(QStringLiteral(".0 "), QStringLiteral(" "));
    return text;
}

QString too_large_message(const QString& path, const QString& size, qint64 largest) {
    return QStringLiteral("Cannot read %1:\nThe file is %2, too large to be settings: this "
                          "computer reads a config.json of up to %3 (a quarter of its "
                          "memory).\n\nThe file was left unchanged.")
        .arg(path, size, human_size(largest));
}

enum class TextRead { Whole, Failed, TooLarge };

// Reads the open file into `bytes`, once, into the buffer the document keeps. A file that grows
// meanwhile is read to its end all the same, up to `largest` bytes; one that shrinks, to its new
// end. Throws std::bad_alloc where the memory for the text cannot be had.
TextRead read_text(QFile& file, qint64 largest, std::string& bytes) {
    // The file comes in pieces through a small buffer, appended within the room reserved: the
    // text's pages are written once, by the copy. Sizing the text first would have filled them
    // with zeros before the read, which took longer than the copy itself.
    char chunk[64 * 1024];
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        if (count < 0)
            return TextRead::Failed;
        if (count == 0)
            break;
        // The file may grow while it is read.
        if (static_cast<qint64>(bytes.size()) + count > largest)
            return TextRead::TooLarge;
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

ConfigFile::LoadResult ConfigFile::load(const QString& path, qint64 largest) {
    LoadResult result;
    if (!QFileInfo::exists(path)) {
        result.status = LoadStatus::Missing;
        return result;
    }

    result.status = LoadStatus::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, file.errorString());
        return result;
    }
    const qint64 size = std::max<qint64>(file.size(), 0);
    if (size > largest) {
        result.problem = too_large_message(path, human_size(size), largest);
        return result;
    }
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size));
        switch (read_text(file, largest, bytes)) {
        case TextRead::Whole:
            break;
        case TextRead::Failed:
            result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, file.errorString());
            return result;
        case TextRead::TooLarge:
            // It grew while it was read.
            result.problem = too_large_message(
                path, QStringLiteral("more than ") + human_size(largest), largest);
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
        refused.problem = QStringLiteral("Cannot read %1:\nThe file is %2, and there is not enough "
                                         "free memory to hold it.\n\nThe file was left unchanged.")
                              .arg(path, human_size(size));
        return refused;
    }
    return result;
}

std::string_view ConfigFile::newline() {
    return platform_newline;
}

std::string ConfigFile::serialize(const ConfigDocument& document) {
    return document.write(platform_newline);
}

ConfigFile::SaveResult ConfigFile::save(const QString& path, std::string_view bytes) {
    // A file known by other names, too, is rewritten in place, so that each of them sees the save.
    const OldFile old = examine_old_file(path);
    return has_other_names(old) ? write_in_place(path, bytes) : replace_file(path, bytes, old);
}

} // namespace hotkeys
