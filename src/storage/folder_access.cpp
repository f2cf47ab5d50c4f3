#include "storage/folder_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#include <QTemporaryFile>
#endif

namespace hotkeys {
namespace {

#ifdef Q_OS_UNIX
bool may_write(const QString& path) {
    return hotkeys::may_write(QFile::encodeName(path).constData());
}

bool may_write_folder(const QString& folder) {
    return may_write(folder);
}
#else
bool may_write(const QString& path) {
    return QFileInfo(path).isWritable();
}

// Windows keeps who may write to a folder in its access lists, which the folder's attributes do
// not show; creating a file there is the one sure answer. The file is removed at once.
bool may_write_folder(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("config.json.XXXXXX")));
    return probe.open();
}
#endif

} // namespace

#ifdef Q_OS_UNIX
bool may_write(const char* path) {
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}
#endif

bool folder_refuses_saves(const QString& config_path) {
    if (may_write_folder(QFileInfo(config_path).absolutePath()))
        return false;
    // A config.json that may be written is rewritten in place; a missing one is not writable.
    return !QFileInfo::exists(config_path) || !may_write(config_path);
}

bool on_read_only_mount(const QString& path) {
#ifdef Q_OS_UNIX
    struct statvfs info;
    return ::statvfs(QFile::encodeName(path).constData(), &info) == 0 &&
           (info.f_flag & ST_RDONLY) != 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace hotkeys
