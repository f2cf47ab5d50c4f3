#include "resource_path.h"

#include "config_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include <string>
#include <string_view>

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

namespace {

// `text` with each line break (LF or CR LF) written as `newline`. JSON has line breaks only
// between its values (a string holds them escaped), so the settings stay the same.
QByteArray with_line_breaks(const QByteArray& text, std::string_view newline) {
    QByteArray result;
    result.reserve(text.size() + text.count('\n') * qsizetype(newline.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n')
            result.append(newline.data(), qsizetype(newline.size()));
        else
            result.append(text[i]);
    }
    return result;
}

// Flushes what was written to the file to the disk itself.
bool flush_to_disk(QFileDevice& file) {
#ifdef Q_OS_WIN
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle())));
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

bool make_config_from_example(const QString& config, const QString& example) {
    const QFileInfo existing(config);
    if (existing.exists() || existing.isSymLink() || !QFileInfo(example).isFile())
        return false;
    QFile source(example);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    // The example's text with the line breaks the program's saves write (CR LF on Windows): on
    // Linux, the example's own bytes.
    const QByteArray made = with_line_breaks(text, ConfigFile::newline());
    // A temporary file beside `config`, readable and writable by its owner alone from its creation
    // on (QTemporaryFile makes it so), written whole and flushed to disk, that then takes the name
    // `config` only where nothing has that name: a config.json made meanwhile is not replaced.
    QTemporaryFile file(config + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
#ifndef Q_OS_WIN
    // Locked, as a save's temporary file is, so that another start's removal of leftovers of
    // that naming leaves it alone.
    static_cast<void>(::flock(file.handle(), LOCK_EX));
#endif
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(made) != made.size() || !file.flush() || !flush_to_disk(file))
        return false;
    if (!file.rename(config))
        return false;
    // Once renamed, the file is config.json, which must outlive the QTemporaryFile.
    file.setAutoRemove(false);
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
