#include "storage/resource_path.h"

#include "json/json_chars.h"
#include "storage/config_file.h"
#include "storage/durable_file.h"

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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>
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

#ifndef Q_OS_LINUX
// The directory of the running program. Before the application object exists (config.json is
// read on a thread started before it), the system tells it through the module's file name on
// Windows.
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
    return {};
#endif
}
#else
// The packaged resource directory as the bytes the system names it by: the program's own file
// from /proc (as Qt itself asks there), the subpath beside it, made canonical. Empty where it is
// not a directory.
QByteArray packaged_resource_dir_bytes() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    QByteArray self(buffer.data(), static_cast<qsizetype>(buffer.size()));
    const qsizetype slash = self.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QByteArray candidate =
        self.left(slash + 1) + QFile::encodeName(packaged_resource_subpath(false));
    char* resolved = ::realpath(candidate.constData(), nullptr);
    if (resolved == nullptr)
        return {};
    QByteArray dir(resolved);
    std::free(resolved);
    struct stat info;
    return ::stat(dir.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? dir : QByteArray();
}
#endif

#ifdef Q_OS_UNIX
// The length of the well-formed UTF-8 character at `at`, or 0 where there is none.
qsizetype utf8_length(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > bytes.size())
        return 0;
    char32_t code = lead & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    const bool shortest =
        length == 2 || (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000);
    return shortest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) ? length : 0;
}

// A folder's name for the user: its UTF-8 as it is, every other byte as \xHH.
QString shown_name(const QByteArray& bytes) {
    QString shown;
    for (qsizetype at = 0; at < bytes.size();) {
        if (const qsizetype length = utf8_length(bytes, at)) {
            shown += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
        } else {
            shown +=
                QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(bytes[at]), 16)
                                            .toUpper()
                                            .rightJustified(2, QLatin1Char('0'));
            ++at;
        }
    }
    return shown;
}

// The working directory that cannot be named, for `error` (errno).
ResourceBase lost_working_directory(int error) {
    ResourceBase base;
    base.problem = error == ENOENT
                       ? QStringLiteral("The folder the program was started from no longer "
                                        "exists: it was deleted while the program ran (a folder "
                                        "of the same name made since is another folder).")
                       : QStringLiteral("The folder the program was started from cannot be "
                                        "named: %1.")
                             .arg(qt_error_string(error));
    base.remedy = QStringLiteral("Start the program again from the folder that holds config.json "
                                 "and the hotkey service.");
    return base;
}

// The working directory as the system names it. A folder deleted while it is the working
// directory stays it, and its former path may name a new folder made since: that is not it.
ResourceBase working_directory() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return lost_working_directory(errno);
        buffer.resize(buffer.size() * 2);
    }
    const QByteArray bytes(buffer.data());
    struct stat here;
    struct stat named;
    if (::stat(".", &here) == 0) {
        const bool named_ok = ::stat(bytes.constData(), &named) == 0;
        if (here.st_nlink == 0 || (!named_ok && errno == ENOENT) ||
            (named_ok && (here.st_dev != named.st_dev || here.st_ino != named.st_ino)))
            return lost_working_directory(ENOENT);
    }
    return resource_base_from_bytes(bytes, false);
}
#else
ResourceBase working_directory() {
    ResourceBase base;
    base.path = QDir::currentPath();
    if (base.path.isEmpty()) {
        base.problem = QStringLiteral("The folder the program was started from cannot be found.");
        base.remedy = QStringLiteral("Start the program again from the folder that holds "
                                     "config.json and the hotkey service.");
    }
    return base;
}
#endif

} // namespace

ResourceBase resource_base_from_bytes(const QByteArray& bytes, bool packaged) {
    ResourceBase base;
    base.packaged = packaged;
    const QString path = QFile::decodeName(bytes);
    if (!bytes.isEmpty() && QFile::encodeName(path) == bytes) {
        base.path = path;
        return base;
    }
#ifdef Q_OS_UNIX
    const QString shown = shown_name(bytes);
#else
    const QString shown = path;
#endif
    if (packaged) {
        base.problem = QStringLiteral("The program's resource folder, %1, has a name that is not "
                                      "valid UTF-8 (each byte that is not is shown as \\x and its "
                                      "value). The program cannot name that folder for certain, "
                                      "so it reads, saves and starts nothing there.")
                           .arg(shown);
        base.remedy = QStringLiteral("Rename the folders on its path to names in UTF-8, or install "
                                     "or unpack the program into another folder.");
    } else {
        base.problem = QStringLiteral("The folder the program was started from, %1, has a name "
                                      "that is not valid UTF-8 (each byte that is not is shown as "
                                      "\\x and its value). The program cannot name that folder "
                                      "for certain, so it reads, saves and starts nothing there.")
                           .arg(shown);
        base.remedy = QStringLiteral("Rename the folder (and any folder above it whose name is "
                                     "not UTF-8) to a name in UTF-8, or start the program from "
                                     "another folder.");
    }
    return base;
}

ResourceBase find_resource_base() {
    if (is_packaged_build()) {
#ifdef Q_OS_LINUX
        const QByteArray packaged = packaged_resource_dir_bytes();
        if (!packaged.isEmpty())
            return resource_base_from_bytes(packaged, true);
#else
        const QString packaged = packaged_resource_dir(executable_dir());
        if (!packaged.isEmpty()) {
            ResourceBase base;
            base.path = packaged;
            base.packaged = true;
            return base;
        }
#endif
    }
    return working_directory();
}

QString resource_base() {
    return find_resource_base().path;
}

QString resource_path(const ResourceBase& base, const QString& relative_path) {
    if (!base.usable())
        return {};
    return QDir::toNativeSeparators(QDir(base.path).absoluteFilePath(relative_path));
}

QString resource_path(const QString& relative_path) {
    return resource_path(find_resource_base(), relative_path);
}

namespace {

// `text` with each line break (LF or CR LF) written as `newline`.
QByteArray with_line_breaks(const QByteArray& text, std::string_view newline) {
    QByteArray result;
    result.reserve(text.size() + text.count('\n') * qsizetype(newline.size()));
    JsonChars::put_line_breaks(
        std::string_view(text.constData(), std::size_t(text.size())), newline,
        [&result](std::string_view part) { result.append(part.data(), qsizetype(part.size())); });
    return result;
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
    QTemporaryFile file(config +
                        QLatin1String(ConfigFile::temporary_marker.data(),
                                      qsizetype(ConfigFile::temporary_marker.size())) +
                        QStringLiteral("XXXXXX"));
    if (!file.open())
        return false;
#ifndef Q_OS_WIN
    // Locked, as a save's temporary file is, so that another start's removal of leftovers of
    // that naming leaves it alone.
    static_cast<void>(::flock(file.handle(), LOCK_EX));
#endif
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(made) != made.size() || !file.flush() || !flush_to_disk(file).isEmpty())
        return false;
    if (!file.rename(config))
        return false;
    // Once renamed, the file is config.json, which must outlive the QTemporaryFile.
    file.setAutoRemove(false);
    return true;
}

QString config_file_path() {
    const ResourceBase base = find_resource_base();
    const QString config = resource_path(base, QStringLiteral("config.json"));
    // A packaged build that found its resource directory makes config.json there from the
    // example it ships; one that fell back to the working directory makes nothing.
    if (base.packaged && base.usable())
        make_config_from_example(config, QFileInfo(config).absoluteDir().filePath(
                                             QStringLiteral("config.example.json")));
    return config;
}

} // namespace hotkeys
