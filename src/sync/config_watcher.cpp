#include "sync/config_watcher.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace hotkeys {

ConfigWatcher::ConfigWatcher(const QString& path, QObject* parent) : QObject(parent), path_(path) {
    settle_.setSingleShot(true);
    settle_.setInterval(settle_ms);
    connect(&settle_, &QTimer::timeout, this, [this] {
        last_ = stamp();
        emit changed();
    });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &ConfigWatcher::file_event);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& changed) {
        if (changed == folder_)
            folder_event();
        else
            parent_event();
    });
    folder_ = QFileInfo(path_).absolutePath();
    if (!folder_.isEmpty())
        watch_folder();
#ifdef Q_OS_UNIX
    parent_ = QFileInfo(folder_).absolutePath();
    if (!folder_.isEmpty() && parent_ != folder_)
        watcher_.addPath(parent_);
#endif
    watch_file();
    last_ = stamp();
}

ConfigWatcher::Stamp ConfigWatcher::stamp() const {
    const QFileInfo info(path_);
    Stamp now;
    now.exists = info.exists();
    if (now.exists) {
        now.size = info.size();
        now.modified = info.lastModified();
        now.metadata_changed = info.metadataChangeTime();
    }
    return now;
}

void ConfigWatcher::watch_file() {
    // A file alone: a watch on a directory in its place would hold the directory open, and on
    // Windows one that is removed then stays in the way until the watch ends. The folder's
    // watch sees what becomes of the name.
    if (!watcher_.files().contains(path_) && QFileInfo(path_).isFile())
        watcher_.addPath(path_);
}

void ConfigWatcher::watch_folder() {
    folder_known_ = false;
    if (!watcher_.addPath(folder_))
        return;
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(folder_).constData(), &info) == 0) {
        folder_known_ = true;
        folder_device_ = static_cast<quint64>(info.st_dev);
        folder_inode_ = static_cast<quint64>(info.st_ino);
    }
#endif
}

void ConfigWatcher::settle() {
    if (!settle_.isActive())
        burst_.start();
    const qint64 left = longest_wait_ms - burst_.elapsed();
    settle_.start(static_cast<int>(std::clamp<qint64>(left, 0, settle_ms)));
}

void ConfigWatcher::file_event() {
    // The file itself was written, or replaced (it is then no longer watched).
    watch_file();
    settle();
}

void ConfigWatcher::folder_event() {
    watch_file();
    if (settle_.isActive() || !(stamp() == last_))
        settle();
}

void ConfigWatcher::parent_event() {
#ifdef Q_OS_UNIX
    struct stat info;
    const bool there = ::stat(QFile::encodeName(folder_).constData(), &info) == 0;
    if (there && folder_known_ && static_cast<quint64>(info.st_dev) == folder_device_ &&
        static_cast<quint64>(info.st_ino) == folder_inode_)
        return;
    if (!there && !folder_known_)
        return;
    // The watches follow the folder that was moved away, or ended with the one deleted: the
    // folder at the path, and the file in it, are watched anew, and what they hold is told.
    watcher_.removePath(folder_);
    if (watcher_.files().contains(path_))
        watcher_.removePath(path_);
    watch_folder();
    watch_file();
    settle();
#endif
}

} // namespace hotkeys
