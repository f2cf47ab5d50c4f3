#include "platform/service_launcher.h"

#include "storage/resource_path.h"

#include <QFileInfo>
#include <QProcess>

#include <cerrno>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace hotkeys {
namespace {

#ifdef Q_OS_WIN
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

} // namespace

QString ServiceLauncher::service_file_name(bool windows) {
    return windows ? QStringLiteral("main_hotkeys.exe") : QStringLiteral("main_hotkeys");
}

QString ServiceLauncher::service_path() {
    return resource_path(service_file_name(on_windows));
}

QString ServiceLauncher::service_path(const ResourceBase& base) {
    return resource_path(base, service_file_name(on_windows));
}

quint32 ServiceLauncher::creation_flags(bool windows) {
    return windows ? detached_process_flag : 0;
}

ServiceLauncher::StartResult ServiceLauncher::start_detached(const QString& program) {
    StartResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= creation_flags(true); });
#endif
    result.ok = process.startDetached(&result.pid);
#ifdef Q_OS_WIN
    // On Windows QProcess's message for a detached start names no reason at all; the system's
    // reason is the error CreateProcess left behind ("not a valid Win32 application", ...), and
    // Qt's error texts on Windows are the system's texts for Windows error codes, not errno's.
    if (!result.ok) {
        const DWORD code = ::GetLastError();
        result.error = process.errorString();
        if (!QFileInfo::exists(program))
            result.error = qt_error_string(ERROR_FILE_NOT_FOUND);
        else if (code != ERROR_SUCCESS)
            result.error = qt_error_string(static_cast<int>(code));
    }
#else
    if (!result.ok) {
        result.error = process.errorString();
        // QProcess's message for a missing program names no reason; say it plainly.
        if (!QFileInfo::exists(program))
            result.error = qt_error_string(ENOENT);
    }
#endif
    return result;
}

} // namespace hotkeys
