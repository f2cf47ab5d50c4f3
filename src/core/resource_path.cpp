#include "resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

bool make_config_from_example(const QString& config, const QString& example) {
    const QFileInfo existing(config);
    if (existing.exists() || existing.isSymLink() || !QFileInfo(example).isFile())
        return false;
    // QFile::copy writes a temporary file beside `config` and renames it into place only where
    // nothing has that name, so a config.json made meanwhile is not replaced either.
    return QFile::copy(example, config);
}

QString config_file_path() {
    const QString config = QStringLiteral("config.json");
    if (!is_packaged_build())
        return resource_path(config);
    const QString packaged = packaged_resource_dir(executable_dir());
    if (packaged.isEmpty())
        return resource_path(config);
    const QDir dir(packaged);
    make_config_from_example(dir.filePath(config),
                             dir.filePath(QStringLiteral("config.example.json")));
    return QDir::toNativeSeparators(dir.absoluteFilePath(config));
}

} // namespace hotkeys
