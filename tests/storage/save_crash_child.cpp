// Saves a file as the window does and is killed (SIGKILL) at a planned step of the save, as a
// crash or a power cut would stop it: the C library functions the save goes through are defined
// here, and the planned one kills the process instead of, or halfway through, its work.
//
//   save_crash_child <config.json> <file with the new bytes> <step> [named]
//
// "named": the system offers no unnamed files (O_TMPFILE), so the new file has a name from its
// creation on. Exits 0 when the save ended without meeting the step, 1 when it failed, 2 on bad
// arguments.
#include "storage/config_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir;    // the folder of config.json, canonical
std::string target; // config.json in it
std::string step;   // where to die
bool named = false; // no unnamed files
int journal_writes = 0;
int folder_flushes = 0;
bool rewrite_started = false;

template <typename Function> Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink(link, path, PATH_MAX);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string();
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

enum class Kind { Other, Folder, Target, Journal, Temporary };

Kind kind_of(const std::string& path) {
    if (dir.empty() || path.empty())
        return Kind::Other;
    if (path == dir)
        return Kind::Folder;
    if (path.compare(0, dir.size() + 1, dir + '/') != 0)
        return Kind::Other;
    if (path == target)
        return Kind::Target;
    return ends_with(path, "-journal") ? Kind::Journal : Kind::Temporary;
}

Kind kind_of(int fd) {
    return fd < 0 ? Kind::Other : kind_of(path_of(fd));
}

// The path that `path`, relative to the opened folder `at`, names.
std::string full_path(int at, const char* path) {
    if (path == nullptr)
        return {};
    if (path[0] == '/' || at == AT_FDCWD)
        return path;
    const std::string folder = path_of(at);
    return std::string_view(path) == "." ? folder : folder + '/' + path;
}

[[noreturn]] void die() {
    std::raise(SIGKILL);
    ::_exit(99);
}

void die_at(const char* here) {
    if (step == here)
        die();
}

// Writes half of what is asked and dies there.
[[noreturn]] void write_half_and_die(int fd, const void* data, size_t size) {
    static const auto next = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    next(fd, data, size / 2);
    die();
}

// Whether opening `full` with `flags` is refused as the system without unnamed files refuses it
// (errno set); dies where the step is the journal's creation.
bool refused_open(const std::string& full, int flags) {
    if (named && (flags & O_TMPFILE) == O_TMPFILE && full == dir) {
        errno = EOPNOTSUPP;
        return true;
    }
    if ((flags & O_CREAT) != 0 && ends_with(full, "-journal"))
        die_at("before the journal");
    return false;
}

} // namespace

extern "C" {

// The mode argument, where `flags` ask for one.
#define OPEN_MODE(flags)                                                                           \
    mode_t mode = 0;                                                                               \
    if (((flags)&O_CREAT) != 0 || ((flags)&O_TMPFILE) == O_TMPFILE) {                              \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        mode = va_arg(args, mode_t);                                                               \
        va_end(args);                                                                              \
    }

#define CRASH_OPEN(name)                                                                           \
    int name(const char* path, int flags, ...) {                                                   \
        OPEN_MODE(flags)                                                                           \
        if (refused_open(path, flags))                                                             \
            return -1;                                                                             \
        static const auto next = next_definition<int (*)(const char*, int, ...)>(#name);           \
        return next(path, flags, mode);                                                            \
    }
CRASH_OPEN(open)
CRASH_OPEN(open64)
#undef CRASH_OPEN

#define CRASH_OPENAT(name)                                                                         \
    int name(int at, const char* path, int flags, ...) {                                           \
        OPEN_MODE(flags)                                                                           \
        if (refused_open(full_path(at, path), flags))                                              \
            return -1;                                                                             \
        static const auto next = next_definition<int (*)(int, const char*, int, ...)>(#name);      \
        return next(at, path, flags, mode);                                                        \
    }
CRASH_OPENAT(openat)
CRASH_OPENAT(openat64)
#undef CRASH_OPENAT
#undef OPEN_MODE

ssize_t write(int fd, const void* data, size_t size) {
    switch (kind_of(fd)) {
    case Kind::Journal:
        // The journal is written as its header, the old bytes, and its checksum.
        if (++journal_writes == 2 && step == "in the middle of the journal")
            write_half_and_die(fd, data, size);
        break;
    case Kind::Target:
        if (!rewrite_started) {
            rewrite_started = true;
            die_at("before the rewrite");
            if (step == "in the middle of the rewrite")
                write_half_and_die(fd, data, size);
        }
        break;
    case Kind::Temporary:
        if (step == "in the middle of the new file")
            write_half_and_die(fd, data, size);
        break;
    default:
        break;
    }
    static const auto next = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, data, size);
}

int fsync(int fd) {
    switch (kind_of(fd)) {
    case Kind::Journal:
        die_at("before the journal is flushed");
        break;
    case Kind::Target:
        die_at("before the rewrite is flushed");
        break;
    case Kind::Folder:
        // The rename path flushes the folder once, after the rename; the in-place path once
        // after the journal is written and once after it is removed.
        ++folder_flushes;
        die_at("before the folder is flushed");
        if (folder_flushes == 2)
            die_at("before the folder is flushed again");
        break;
    default:
        break;
    }
    static const auto next = next_definition<int (*)(int)>("fsync");
    return next(fd);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (kind_of(full_path(to_dir, to)) == Kind::Temporary)
        die_at("before the new file is named");
    static const auto next =
        next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(from_dir, from, to_dir, to, flags);
}

int rename(const char* from, const char* to) {
    if (kind_of(std::string(to)) == Kind::Target)
        die_at("before the rename");
    static const auto next = next_definition<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    if (kind_of(full_path(to_dir, to)) == Kind::Target)
        die_at("before the rename");
    static const auto next =
        next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    return next(from_dir, from, to_dir, to);
}

int unlink(const char* path) {
    if (kind_of(std::string(path)) == Kind::Journal)
        die_at("before the journal is removed");
    static const auto next = next_definition<int (*)(const char*)>("unlink");
    return next(path);
}

} // extern "C"

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const QString config = QFile::decodeName(argv[1]);
    QFile source(QFile::decodeName(argv[2]));
    if (!source.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = source.readAll();
    source.close();
    dir = QFile::encodeName(QFileInfo(config).canonicalPath()).toStdString();
    target = dir + "/" + QFile::encodeName(QFileInfo(config).fileName()).toStdString();
    step = argv[3];
    named = argc > 4 && std::string_view(argv[4]) == "named";
    const auto result = hotkeys::ConfigFile::save(
        config, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return result.ok ? 0 : 1;
}
