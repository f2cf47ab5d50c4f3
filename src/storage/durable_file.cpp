/*
 * Writes bytes and pushes files and folders through to the disk; each function returns the
 * system's reason as text, and an empty string means success.
 */
#include "storage/durable_file.h"

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#endif

namespace hotkeys {

QString flush_to_disk(QFileDevice& file) {
#ifdef Q_OS_UNIX
    // Covers only what has reached the system: bytes still in the QFileDevice's own buffer must be
    // flushed by the caller first.
    if (::fsync(file.handle()) != 0)
        return qt_error_string(errno);
#elif defined(Q_OS_WIN)
    if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()))))
        return qt_error_string(static_cast<int>(::GetLastError()));
#else
    Q_UNUSED(file);
#endif
    return {};
}

QString write_all(QFileDevice& file, std::string_view bytes) {
    const auto size = static_cast<qint64>(bytes.size());
    for (qint64 written = 0; written < size;) {
        const qint64 count = file.write(bytes.data() + written, size - written);
        // Zero counts as a failure too, as otherwise the loop would never end.
        if (count <= 0)
            return file.errorString();
        written += count;
    }
    return {};
}

#ifdef Q_OS_UNIX
QString flush_folder(int dir, const char* path) {
    const int fd = ::openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const int result = ::fsync(fd);
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result == 0 || error == EINVAL || error == EOPNOTSUPP)
        return {};
    return qt_error_string(error);
}
#endif

} // namespace hotkeys
