#include "config_watcher.h"

#include <QFileInfo>

namespace hotkeys {

ConfigWatcher::ConfigWatcher(const QString& path, QObject* parent)
    : QObject(parent), path_(path) {
    settle_.setSingleShot(true);
    settle_.setInterval(settle_ms);
    connect(&settle_, &QTimer::timeout, this, [this] {
        last_ = stamp();
        emit changed();
    });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &ConfigWatcher::file_event);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &ConfigWatcher::folder_event);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!folder.isEmpty())
        watcher_.addPath(folder);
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

void ConfigWatcher::file_event() {
    // The file itself was written, or replaced (it is then no longer watched).
    watch_file();
    settle_.start();
}

void ConfigWatcher::folder_event() {
    watch_file();
    if (settle_.isActive() || !(stamp() == last_))
        settle_.start();
}

} // namespace hotkeys
