#include "storage/save_journal.h"

#include "storage/durable_file.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#endif

namespace hotkeys {
namespace {

constexpr std::string_view magic = "HKSJRNL2";

// A 64-bit checksum in the manner of FNV-1a, over 8-byte words in four interleaved lanes (each
// word xor-ed in, multiplied by FNV's prime, its high bits folded down), folded into one value
// with the length at the end: enough to tell a journal cut short or half written from a whole
// one, at the speed of the disk's writing rather than far below it.
class Checksum {
public:
    void add(std::string_view bytes) {
        total_ += bytes.size();
        if (pending_size_ > 0) {
            const std::size_t taken = std::min(block - pending_size_, bytes.size());
            std::memcpy(pending_ + pending_size_, bytes.data(), taken);
            pending_size_ += taken;
            bytes.remove_prefix(taken);
            if (pending_size_ < block)
                return;
            mix(pending_);
            pending_size_ = 0;
        }
        for (; bytes.size() >= block; bytes.remove_prefix(block))
            mix(bytes.data());
        std::memcpy(pending_, bytes.data(), bytes.size());
        pending_size_ = bytes.size();
    }
    std::uint64_t value() const {
        std::uint64_t hash = basis;
        for (const std::uint64_t lane : lanes_)
            hash = step(hash, lane);
        for (std::size_t i = 0; i < pending_size_; ++i)
            hash = step(hash, static_cast<unsigned char>(pending_[i]));
        return step(hash, total_);
    }

private:
    static constexpr std::uint64_t basis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t prime = 0x100000001b3ULL;
    static constexpr std::size_t block = 32;

    static std::uint64_t step(std::uint64_t hash, std::uint64_t word) {
        hash = (hash ^ word) * prime;
        return hash ^ (hash >> 29);
    }
    void mix(const char* data) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, data + 8 * lane, 8);
            lanes_[lane] = step(lanes_[lane], word);
        }
    }

    std::uint64_t lanes_[4] = {basis, basis ^ 1, basis ^ 2, basis ^ 3};
    char pending_[block] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

void put_number(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t number_at(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

QByteArray name_of(const QString& file) {
    return QFileInfo(file).fileName().toUtf8();
}

// Which file a journal was written for: its device and inode (none on Windows).
struct JournaledFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The magic, the length of the file's name, the name, the file's device and inode, and the old
// length.
std::string header_of(const QByteArray& name, const JournaledFile& of, std::size_t old_size) {
    std::string header(magic);
    put_number(header, static_cast<std::uint64_t>(name.size()), 4);
    header.append(name.constData(), static_cast<std::size_t>(name.size()));
    put_number(header, of.device, 8);
    put_number(header, of.inode, 8);
    put_number(header, old_size, 8);
    return header;
}

// What a whole journal holds.
struct Journaled {
    JournaledFile of;
    std::string_view old;
};

// The old bytes a journal holds for the file named `name`; nothing for a journal that is cut
// short, damaged or another file's.
std::optional<Journaled> old_bytes_in(std::string_view journal, const QByteArray& name) {
    const std::size_t fixed = magic.size() + 4 + 8 + 8 + 8 + 8;
    if (journal.size() < fixed || journal.substr(0, magic.size()) != magic)
        return std::nullopt;
    const std::uint64_t name_size = number_at(journal, magic.size(), 4);
    if (name_size > journal.size() - fixed)
        return std::nullopt;
    const std::size_t name_at = magic.size() + 4;
    if (journal.substr(name_at, name_size) !=
        std::string_view(name.constData(), static_cast<std::size_t>(name.size())))
        return std::nullopt;
    Journaled found;
    found.of.device = number_at(journal, name_at + name_size, 8);
    found.of.inode = number_at(journal, name_at + name_size + 8, 8);
    const std::size_t old_at = name_at + name_size + 24;
    const std::uint64_t old_size = number_at(journal, old_at - 8, 8);
    if (old_size != journal.size() - fixed - name_size)
        return std::nullopt;
    const std::size_t trailer_at = old_at + old_size;
    Checksum checksum;
    checksum.add(journal.substr(0, trailer_at));
    if (checksum.value() != number_at(journal, trailer_at, 8))
        return std::nullopt;
    found.old = journal.substr(old_at, old_size);
    return found;
}

#ifdef Q_OS_UNIX
// Flushes the folder of `file`, so that a journal's name, made or removed, survives a power cut.
// A folder that cannot be opened for this, or a file system that cannot flush a folder, is not
// flushed. Returns the system's reason for a failure, or an empty string.
QString flush_folder_of(const QString& file) {
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    return flush_folder(AT_FDCWD, folder.constData());
}

// Gives the journal the owner and group of the file it keeps, as when root saves a user's file.
// A user other than root cannot, and keeps the journal as their own.
void give_owner(int journal, int file) {
    struct stat of_file;
    struct stat of_journal;
    if (::fstat(file, &of_file) != 0 || ::fstat(journal, &of_journal) != 0)
        return;
    if (of_file.st_uid != of_journal.st_uid || of_file.st_gid != of_journal.st_gid)
        static_cast<void>(::fchown(journal, of_file.st_uid, of_file.st_gid));
}

bool still_named(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads all of `fd` from its start; false on a failure.
bool read_all(int fd, std::string& bytes) {
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

// Writes `old` over the file `fd` from its start, gives it that length and flushes it. Returns
// the system's reason for a failure, or an empty string.
// Whether the file open as `fd` holds `old` already (read into `now`); false where it cannot be
// read, or there is no memory to.
bool holds_already(int fd, std::string& now, std::string_view old) {
    try {
        return read_all(fd, now) && now == old;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QString put_back(int fd, std::string_view old) {
    for (std::size_t done = 0; done < old.size();) {
        const ssize_t count =
            ::pwrite(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return qt_error_string(count < 0 ? errno : EIO);
        done += static_cast<std::size_t>(count);
    }
    if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0 || ::fsync(fd) != 0)
        return qt_error_string(errno);
    return {};
}
#else
QString flush_folder_of(const QString&) {
    // Windows offers no call to flush a folder; NTFS journals the change of its names.
    return {};
}
#endif

} // namespace

SaveJournal::SaveJournal(const QString& file) : file_(file) {}

SaveJournal::~SaveJournal() {
    journal_.close();
}

QString SaveJournal::path_for(const QString& file) {
    return file + QStringLiteral("-journal");
}

SaveJournal::Written SaveJournal::write(int file_handle, std::string_view old, QString& error) {
    const QString path = path_for(file_);
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // A new file of its own, never one found at the name (O_EXCL follows no link).
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int reason = errno;
        if (reason == EACCES || reason == EPERM || reason == EROFS)
            return Written::Impossible;
        error = reason == EEXIST
                    ? QStringLiteral(
                          "config.json-journal is in the way: another save of config.json is "
                          "under way, or one was cut short and its old bytes could "
                          "not be put back yet.")
                    : qt_error_string(reason);
        return Written::Failed;
    }
    journal_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    on_disk_ = true;
    // Held until the journal is closed: another window's recovery leaves it alone meanwhile.
    static_cast<void>(::flock(fd, LOCK_EX));
    give_owner(fd, file_handle);
#else
    Q_UNUSED(file_handle);
    journal_.setFileName(path);
    if (!journal_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (journal_.errorString() == qt_error_string(ERROR_ACCESS_DENIED))
            return Written::Impossible;
        error = QFileInfo::exists(path)
                    ? QStringLiteral(
                          "config.json-journal is in the way: another save of config.json is "
                          "under way, or one was cut short and its old bytes could "
                          "not be put back yet.")
                    : journal_.errorString();
        return Written::Failed;
    }
    on_disk_ = true;
#endif
    JournaledFile of;
#ifdef Q_OS_UNIX
    if (struct stat status; ::fstat(file_handle, &status) == 0) {
        of.device = static_cast<std::uint64_t>(status.st_dev);
        of.inode = static_cast<std::uint64_t>(status.st_ino);
    }
#endif
    const std::string header = header_of(name_of(file_), of, old.size());
    Checksum checksum;
    checksum.add(header);
    checksum.add(old);
    std::string trailer;
    put_number(trailer, checksum.value(), 8);
    error = write_all(journal_, header);
    if (error.isEmpty())
        error = write_all(journal_, old);
    if (error.isEmpty())
        error = write_all(journal_, trailer);
    if (error.isEmpty())
        error = flush_to_disk(journal_);
    if (error.isEmpty())
        error = flush_folder_of(file_);
#ifdef Q_OS_UNIX
    // A recovery that took the journal for torn between its creation and the lock removed it.
    if (error.isEmpty() && !still_named(journal_.handle()))
        error = QStringLiteral("config.json-journal is in the way: another save of config.json is "
                               "under way, or one was cut short and its old bytes could "
                               "not be put back yet.");
#endif
    if (!error.isEmpty()) {
        remove();
        return Written::Failed;
    }
    return Written::Kept;
}

void SaveJournal::remove() {
    if (!on_disk_)
        return;
    on_disk_ = false;
    const QString path = path_for(file_);
#ifdef Q_OS_UNIX
    // Removed while still locked, so that no recovery finds it complete in between.
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        static_cast<void>(::ftruncate(journal_.handle(), 0));
        static_cast<void>(::fsync(journal_.handle()));
    }
    journal_.close();
#else
    journal_.close();
    if (!QFile::remove(path)) {
        QFile emptied(path);
        if (emptied.open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
            flush_to_disk(emptied);
    }
#endif
    static_cast<void>(flush_folder_of(file_));
}

SaveJournal::Recovery SaveJournal::recover(const QString& file) {
    Recovery recovery;
    const QString path = path_for(file);
    const QByteArray name = name_of(file);
#ifdef Q_OS_UNIX
    const QByteArray journal_name = QFile::encodeName(path);
    const QByteArray file_name = QFile::encodeName(file);
    struct stat found;
    if (::lstat(journal_name.constData(), &found) != 0 || !S_ISREG(found.st_mode))
        return recovery;
    struct stat of_file;
    const bool file_exists = ::lstat(file_name.constData(), &of_file) == 0;
    const bool regular_file = file_exists && S_ISREG(of_file.st_mode);
    // Only this user's journal, or the file owner's, is trusted with the file's bytes.
    if (found.st_uid != ::geteuid() && !(file_exists && found.st_uid == of_file.st_uid))
        return recovery;
    const Descriptor journal(
        ::open(journal_name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (journal.get() < 0)
        return recovery;
    // A save under way holds the lock; one that already removed its journal left no name.
    struct stat held;
    if (::flock(journal.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(journal.get(), &held) != 0 ||
        held.st_nlink == 0 || held.st_ino != found.st_ino || held.st_dev != found.st_dev)
        return recovery;
    std::string bytes;
    try {
        if (!read_all(journal.get(), bytes))
            return recovery;
    } catch (const std::bad_alloc&) {
        // Left for a later try.
        return recovery;
    }
    const std::optional<Journaled> journaled = old_bytes_in(bytes, name);
    const std::optional<std::string_view> old =
        journaled ? std::optional<std::string_view>(journaled->old) : std::nullopt;
    // Another file in its place, renamed there after the save stopped: the journal's bytes are
    // not its own, and only the journal goes.
    const bool same_file = journaled && regular_file &&
                           static_cast<std::uint64_t>(of_file.st_dev) == journaled->of.device &&
                           static_cast<std::uint64_t>(of_file.st_ino) == journaled->of.inode;
    if (old && same_file) {
        const Descriptor target(
            ::open(file_name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        std::string now;
        if (target.get() < 0)
            recovery.error = qt_error_string(errno);
        // Only the file looked at above: one that took its name meanwhile is left alone.
        else if (::fstat(target.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
                 opened.st_dev != of_file.st_dev || opened.st_ino != of_file.st_ino)
            return recovery;
        // A save stopped before its first overwrite left the file as it was: nothing to tell.
        else if (opened.st_size == static_cast<off_t>(old->size()) &&
                 holds_already(target.get(), now, *old))
            recovery.error.clear();
        else if (recovery.error = put_back(target.get(), *old); recovery.error.isEmpty())
            recovery.restored = true;
        // Kept for another try.
        if (!recovery.error.isEmpty())
            return recovery;
    }
    ::unlink(journal_name.constData());
#else
    QFile journal(path);
    if (!journal.open(QIODevice::ReadOnly))
        return recovery;
    QByteArray bytes;
    try {
        bytes = journal.readAll();
    } catch (const std::bad_alloc&) {
        return recovery;
    }
    journal.close();
    const std::optional<Journaled> journaled =
        old_bytes_in(std::string_view(bytes.constData(), std::size_t(bytes.size())), name);
    const std::optional<std::string_view> old =
        journaled ? std::optional<std::string_view>(journaled->old) : std::nullopt;
    if (old && QFileInfo(file).isFile()) {
        QFile target(file);
        if (!target.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
            recovery.error = target.errorString();
            return recovery;
        }
        // A save stopped before its first overwrite left the file as it was: nothing to tell.
        if (target.size() == static_cast<qint64>(old->size())) {
            const QByteArray now = target.readAll();
            if (std::string_view(now.constData(), std::size_t(now.size())) == *old) {
                target.close();
                QFile::remove(path);
                return recovery;
            }
            target.seek(0);
        }
        recovery.error = write_all(target, *old);
        if (recovery.error.isEmpty() && !target.resize(static_cast<qint64>(old->size())))
            recovery.error = target.errorString();
        if (recovery.error.isEmpty())
            recovery.error = flush_to_disk(target);
        if (!recovery.error.isEmpty())
            return recovery;
        recovery.restored = true;
    }
    QFile::remove(path);
#endif
    static_cast<void>(flush_folder_of(file));
    return recovery;
}

} // namespace hotkeys
