#include "resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#include <string>

namespace hotkeys {

bool is_packaged_build() {
#ifdef SETTINGS_GUI_PACKAGED
    return true;
#else
    return false;
#endif
}

QString packaged_resource_subpath(bool windows) {
    // Windows: one unzipped folder with the program, its DLLs and the resource folder.
    return windows ? QStringLiteral("resources") : QStringLiteral("../share/settings_gui");
}

QString packaged_resource_dir(const QString& executable_dir) {
    if (executable_dir.isEmpty())
        return {};
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    const QFileInfo dir(executable_dir + QLatin1Char('/') + packaged_resource_subpath(windows));
    return dir.isDir() ? dir.canonicalFilePath() : QString();
}

namespace {

// The directory of the running program. Before the application object exists (config.json is
// read on a thread started before it), the system tells it: Linux through /proc, as Qt itself
// asks there, Windows through the module's file name.
QString executable_dir() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    // Long paths need more than MAX_PATH; the name is cut short when the buffer is too small.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return QFileInfo(QString::fromStdWString(buffer)).absolutePath();
#else
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.canonicalFilePath()).absolutePath() : QString();
#endif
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
    if (!QFile::copy(example, config))
        return false;
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QString config_file_path() {
    const QString config = resource_path(QStringLiteral("config.json"));
    // A packaged build that found its resource directory makes config.json there from the
    // example it ships; one that fell back to the working directory makes nothing.
    if (is_packaged_build() && !packaged_resource_dir(executable_dir()).isEmpty())
        make_config_from_example(
            config, QFileInfo(config).absoluteDir().filePath(QStringLiteral("config.example.json")));
    return config;
}

} // namespace hotkeys
