#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace hotkeys {

// What a file was when it was looked at: which file (device and inode), its size and its times.
// A save compares it with the file it is about to replace.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0; // the inode's change time, which no program can set back
    // Whether its last change was long enough before it was looked at (2 s) that any later change
    // gets another change time: file systems keep times to a clock tick of a few milliseconds.
    bool settled = false;

    // The same file, not changed since (where it is `settled`).
    bool same_as(const FileIdentity& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified_ns == other.modified_ns &&
               changed_ns == other.changed_ns;
    }
};

#ifdef Q_OS_UNIX
FileIdentity identity_of(const struct stat& status);

// config.json's place, found once through its chain of symbolic links (at most 40, as the kernel
// follows) relative to opened folders: each name is looked up in the folder opened before it,
// without following a link, so that no name changed meanwhile can send the lookup elsewhere. The
// result holds the opened folder of the final file and its name there, which reads and saves use.
//
// The link rule (that of sudoedit and of the kernel's protected_symlinks): where the program runs
// as root, or for a file that is not the effective user's own, a link that belongs to another
// account than the user and root, or that lies in a folder another account may write, is not
// followed: another account could aim it, or swap it, at a file of the user's.
class FileTarget {
public:
    enum class Status {
        Found,     // the final name is there (`status()` says what it is)
        Missing,   // its folder is there, the name is not
        Failed,    // the lookup failed with `error()`
        Loop,      // more links than are followed: a loop of them
        Untrusted, // a link the rule above does not follow (`link()`)
    };

    static FileTarget resolve(const QByteArray& path);

    FileTarget(FileTarget&& other) noexcept;
    FileTarget& operator=(FileTarget&&) = delete;
    FileTarget(const FileTarget&) = delete;
    ~FileTarget();

    Status result() const { return result_; }
    int error() const { return error_; }
    // The link that was not followed, as a path (Untrusted).
    const QByteArray& link() const { return link_; }
    // The opened folder (Found, Missing), and the final name in it.
    int directory() const { return directory_; }
    const QByteArray& name() const { return name_; }
    // The final file's path: its folder's and its name.
    QByteArray path() const;
    // What the final name is, not followed (Found).
    const struct stat& status() const { return status_; }

    // Opens the final name with `flags`, never through a link and never waiting (a named pipe
    // without a writer, a device); O_NONBLOCK is cleared again once it is open. Returns the
    // descriptor, or -1 with errno.
    int open(int flags) const;

private:
    FileTarget() = default;

    Status result_ = Status::Failed;
    int error_ = 0;
    int directory_ = -1;
    QByteArray directory_path_;
    QByteArray name_;
    QByteArray link_;
    struct stat status_ {};
};

// "config.json is a named pipe, not a file.": what a thing other than a regular file is.
const char* kind_of(mode_t mode);
#endif

} // namespace hotkeys
