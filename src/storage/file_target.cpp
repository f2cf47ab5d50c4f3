/*
 * Walks a path name by name from an opened folder and follows symbolic links itself, so that each
 * link can be judged by its owner and its folder's permissions. resolve() keeps a stack of the
 * names still to look up and swaps the opened folder as it goes down. The FileTarget it returns
 * owns the last folder's descriptor, and open() looks the final name up relative to it, so a later
 * change to the folders or links above does not redirect it. A failed walk holds no folder, only a
 * status and an error number.
 */
#include "storage/file_target.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace hotkeys {
namespace {

#ifdef O_PATH
// A folder or link opened only to be named from: it needs no permission to read it.
constexpr int lookup_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int lookup_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
#endif

// As many links as the kernel follows for one path.
constexpr int most_links = 40;

std::int64_t nanoseconds(const struct timespec& time) {
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Pushes the names of `path` onto `names`, whose last is looked up next.
void push_names(std::vector<QByteArray>& names, const QByteArray& path) {
    const QList<QByteArray> parts = path.split('/');
    // Pushed in reverse: "a/b" leaves "a" on top, above whatever was still to be looked up. ".."
    // is kept, as only the walk can resolve it.
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty() && *part != ".")
            names.push_back(*part);
    }
}

QByteArray parent_of(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "/a/b" gives "/a"; "/a" and "/" both give "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray joined(const QByteArray& directory, const QByteArray& name) {
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
}

// Whether no account but the effective user and root can have made or changed the link, given its
// status and its folder's: both are theirs, and no one else may write the folder (a sticky one
// keeps others from replacing a link that is not theirs).
bool trusted_link(const struct stat& link, const struct stat& folder) {
    const uid_t user = ::geteuid();
    const auto ours = [user](uid_t owner) { return owner == user || owner == 0; };
    if (!ours(link.st_uid) || !ours(folder.st_uid))
        return false;
    // Group write counts only where the folder's group is not the process's effective group. A
    // root-owned folder of mode 1777 is open to others, but its sticky bit lets it pass below.
    const bool others_write = (folder.st_mode & S_IWOTH) != 0 ||
                              ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());
    return !others_write || (folder.st_mode & S_ISVTX) != 0;
}

} // namespace

FileIdentity identity_of(const struct stat& status) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified_ns = nanoseconds(status.st_mtim);
    identity.changed_ns = nanoseconds(status.st_ctim);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A change 1.5 seconds old, or one dated in the future, is not settled. File times have a
    // limited resolution, so two changes in quick succession can carry the same time.
    identity.settled = nanoseconds(now) - identity.changed_ns > std::int64_t(2) * 1000000000;
    return identity;
}

// A regular file would also get the last text, so the caller has to rule that out first.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

FileTarget::FileTarget(FileTarget&& other) noexcept
    : result_(other.result_), error_(other.error_), directory_(other.directory_),
      directory_path_(std::move(other.directory_path_)), name_(std::move(other.name_)),
      link_(std::move(other.link_)), status_(other.status_) {
    // The descriptor has one owner; otherwise both destructors would close it.
    other.directory_ = -1;
}

FileTarget::~FileTarget() {
    if (directory_ >= 0)
        ::close(directory_);
}

QByteArray FileTarget::path() const {
    return joined(directory_path_, name_);
}

int FileTarget::open(int flags) const {
    // O_NONBLOCK keeps the open from waiting, for instance on a named pipe without a writer; it is
    // taken off again below unless the caller asked for it. O_NOFOLLOW makes the open fail if a
    // link has taken the name since the walk.
    const int fd =
        ::openat(directory_, name_.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0 || (flags & O_NONBLOCK) != 0)
        return fd;
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

FileTarget FileTarget::resolve(const QByteArray& path) {
    FileTarget target;
    // `error` is passed by value, so errno is read before the close() here can change it. `link_`
    // is kept, so an Untrusted result still names the link.
    const auto fail = [&target](FileTarget::Status result, int error) {
        target.result_ = result;
        target.error_ = error;
        if (target.directory_ >= 0)
            ::close(target.directory_);
        target.directory_ = -1;
        return std::move(target);
    };
    const auto start_at = [&target](const QByteArray& folder) {
        if (target.directory_ >= 0)
            ::close(target.directory_);
        // With O_NOFOLLOW masked out, the kernel follows a link in the starting folder itself, and
        // the walk neither counts nor judges it.
        target.directory_ = ::open(folder.constData(), (lookup_flags & ~O_NOFOLLOW) | O_DIRECTORY);
        target.directory_path_ = folder;
        return target.directory_ >= 0;
    };
    QByteArray start = "/";
    if (!path.startsWith('/')) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return fail(Status::Failed, errno);
        start = cwd;
    }
    if (!start_at(start))
        return fail(Status::Failed, errno);

    std::vector<QByteArray> names;
    push_names(names, path);
    // Paths such as "/" or "." leave no name to look up: they mean a folder.
    if (names.empty())
        return fail(Status::Failed, EISDIR);
    int links = 0;
    bool untrusted = false;
    while (!names.empty()) {
        const QByteArray name = names.back();
        names.pop_back();
        const bool last = names.empty();
        if (name == "..") {
            if (last)
                return fail(Status::Failed, EISDIR);
            // Asks the opened folder for its parent, so after a link to /x/y, ".." leads to /x and
            // not to the folder holding the link. `directory_path_` contains the links' targets
            // instead of their names, so cutting its last name matches.
            const int up = ::openat(target.directory_, "..", lookup_flags | O_DIRECTORY);
            if (up < 0)
                return fail(Status::Failed, errno);
            ::close(target.directory_);
            target.directory_ = up;
            target.directory_path_ = parent_of(target.directory_path_);
            continue;
        }
        const int fd = ::openat(target.directory_, name.constData(), lookup_flags);
        if (fd < 0) {
            // Only the last name may be absent: the folder stays open and the name is kept, so the
            // file can be created there. A link whose target does not exist ends here too, with
            // the target's name.
            if (errno == ENOENT && last) {
                target.result_ = Status::Missing;
                target.name_ = name;
                break;
            }
            return fail(Status::Failed, errno == ELOOP ? ENOTDIR : errno);
        }
        struct stat status;
        // Asks the descriptor, not the name, so the status belongs to what was opened even if the
        // name is replaced meanwhile.
        if (::fstat(fd, &status) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(Status::Failed, error);
        }
        if (S_ISLNK(status.st_mode)) {
            struct stat folder;
            if (++links > most_links || ::fstat(target.directory_, &folder) != 0) {
                ::close(fd);
                return fail(Status::Loop, ELOOP);
            }
            // The first such link is noted and the walk goes on, as the verdict depends on the
            // file at the end.
            if (!untrusted && !trusted_link(status, folder)) {
                untrusted = true;
                target.link_ = joined(target.directory_path_, name);
            }
            QByteArray text(4096, Qt::Uninitialized);
#ifdef O_PATH
            // An empty name reads the link behind `fd` itself, the same one whose status was just
            // judged.
            const ssize_t length = ::readlinkat(fd, "", text.data(), text.size());
#else
            const ssize_t length =
                ::readlinkat(target.directory_, name.constData(), text.data(), text.size());
#endif
            const int error = errno;
            ::close(fd);
            // A text that fills the whole buffer may have been cut off, so it counts as too long.
            if (length < 0 || length >= text.size())
                return fail(Status::Failed, length < 0 ? error : ENAMETOOLONG);
            text.truncate(length);
            // A relative target goes on from the folder holding the link, which is still the
            // opened one; an absolute target starts again at the root.
            if (text.startsWith('/') && !start_at("/"))
                return fail(Status::Failed, errno);
            // The target's names go above those left over: with "c" still to come, a link to
            // "../d" makes the order "..", "d", "c".
            push_names(names, text);
            if (names.empty())
                return fail(Status::Failed, EISDIR);
            continue;
        }
        // Found says nothing of the kind: a folder or a pipe ends here as well, and `status_`
        // tells which it is.
        if (last) {
            ::close(fd);
            target.result_ = Status::Found;
            target.name_ = name;
            target.status_ = status;
            break;
        }
        if (!S_ISDIR(status.st_mode)) {
            ::close(fd);
            return fail(Status::Failed, ENOTDIR);
        }
        ::close(target.directory_);
        // The target owns `fd` from here on, so it is not closed in this round.
        target.directory_ = fd;
        target.directory_path_ = joined(target.directory_path_, name);
    }
    // The rule binds where the file at the end is not the user's own, or the user is root.
    const uid_t user = ::geteuid();
    // A Missing file has no owner and so never counts as the user's own. User 1000 may thus reach
    // their own file through an untrusted link, but not create one through it; root is refused in
    // either case.
    const bool users_own = target.result_ == Status::Found && target.status_.st_uid == user;
    if (untrusted && (user == 0 || !users_own))
        return fail(Status::Untrusted, ELOOP);
    return target;
}

} // namespace hotkeys
#endif
