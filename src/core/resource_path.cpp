#include "resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace hotkeys {

bool is_packaged_build() {
#ifdef SETTINGS_GUI_PACKAGED
    return true;
#else
    return false;
#endif
}

QString packaged_resource_dir(const QString& executable_dir) {
    if (executable_dir.isEmpty())
        return {};
    const QFileInfo dir(executable_dir + QStringLiteral("/../share/settings_gui"));
    return dir.isDir() ? dir.canonicalFilePath() : QString();
}

namespace {

// The directory of the running program. Before the application object exists (config.json is
// read on a thread started before it), Linux tells it through /proc, as Qt itself asks there.
QString executable_dir() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.canonicalFilePath()).absolutePath() : QString();
}

} // namespace

QString resource_base() {
    if (is_packaged_build()) {
        const QString packaged = packaged_resource_dir(executable_dir());
        if (!packaged.isEmpty())
            return packaged;
    }
    return QDir::currentPath();
}

QString resource_path(const QString& relative_path) {
    return QDir::toNativeSeparators(QDir(resource_base()).absoluteFilePath(relative_path));
}

} // namespace hotkeys
