#include "durable_file.h"

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#endif

namespace hotkeys {

QString flush_to_disk(QFileDevice& file) {
#ifdef Q_OS_UNIX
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

} // namespace hotkeys
