#include "config_file.h"

#include "json_reader.h"
#include "json_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#endif

namespace hotkeys {
namespace {

#ifdef Q_OS_WIN
constexpr std::string_view platform_newline = "\r\n";
#else
constexpr std::string_view platform_newline = "\n";
#endif

QString capitalized(const std::string& text) {
    QString s = QString::fromStdString(text);
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

QString invalid_message(const QString& path, const QString& detail) {
    return QStringLiteral("The settings in %1 cannot be used:\n%2\n\nThe file was left unchanged.")
        .arg(path, detail);
}

// QSaveFile refuses a directory, and an existing file that may not be written, with a sentence of
// its own before it asks the system anything; this is the system's reason for the same refusal.
QString refusal_reason(const QString& path, const QSaveFile& file) {
#ifdef Q_OS_WIN
    // Windows refuses to open a directory, or a file marked read-only, for writing with "access
    // denied"; it has no EISDIR.
    if (QFileInfo(path).isDir() || (QFileInfo::exists(path) && !QFileInfo(path).isWritable()))
        return qt_error_string(ERROR_ACCESS_DENIED);
#else
    if (QFileInfo(path).isDir())
        return qt_error_string(EISDIR);
#endif
#ifdef Q_OS_UNIX
    if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return qt_error_string(errno);
#endif
    return file.errorString();
}

// Writes all of `bytes` from the file's current position; a short write is retried until it
// fails with the system's reason. Returns that reason, or an empty string.
QString write_all(QFileDevice& file, std::string_view bytes) {
    const auto size = static_cast<qint64>(bytes.size());
    for (qint64 written = 0; written < size;) {
        const qint64 count = file.write(bytes.data() + written, size - written);
        if (count <= 0)
            return file.errorString();
        written += count;
    }
    return {};
}

#ifdef Q_OS_WIN
// The Windows handle under an open QFileDevice (Qt hands out a C runtime descriptor for it).
HANDLE native_handle(QFileDevice& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
}

// Whether a failure to create the temporary file was the system's "access denied".
bool is_access_denied(const QString& reason) {
    return reason == qt_error_string(ERROR_ACCESS_DENIED);
}

// Reserves disk room for `size` bytes without changing the file's length, so that a full disk is
// met before any old byte is overwritten. Only a longer content needs new room. A file system
// that cannot reserve (FAT, some network shares, Wine on some hosts) is written without a
// reservation; only a full disk stops the write.
QString reserve_room(QFileDevice& file, qint64 size) {
    if (size <= file.size())
        return {};
    FILE_ALLOCATION_INFO info;
    info.AllocationSize.QuadPart = size;
    if (::SetFileInformationByHandle(native_handle(file), FileAllocationInfo, &info, sizeof info))
        return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return qt_error_string(static_cast<int>(error));
    return {};
}
#else
bool is_access_denied(const QString& reason) {
    return reason == qt_error_string(EACCES);
}
#endif

// Flushes what was written to the disk itself. Returns the system's reason for a failure.
QString flush_to_disk(QFileDevice& file) {
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        return qt_error_string(errno);
#elif defined(Q_OS_WIN)
    if (!::FlushFileBuffers(native_handle(file)))
        return qt_error_string(static_cast<int>(::GetLastError()));
#else
    Q_UNUSED(file);
#endif
    return {};
}

// Rewrites the existing file at `path` with `bytes` in place. The file is opened without being
// cut short and the room for the new content is reserved first, so that a full disk is met
// before any old byte is overwritten; then the content is written, the file cut to its new
// length and flushed. Returns the system's reason for a failure, or an empty string.
QString write_in_place(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return file.errorString();
    const auto size = static_cast<qint64>(bytes.size());
#ifdef Q_OS_UNIX
    struct stat before;
    if (::fstat(file.handle(), &before) != 0)
        return qt_error_string(errno);
    if (size > 0) {
        if (const int error = ::posix_fallocate(file.handle(), 0, size); error != 0) {
            // A failed reservation may still have lengthened the file; give it its old length.
            struct stat after;
            if (::fstat(file.handle(), &after) == 0 && after.st_size != before.st_size)
                static_cast<void>(::ftruncate(file.handle(), before.st_size));
            return qt_error_string(error);
        }
    }
#elif defined(Q_OS_WIN)
    if (const QString error = reserve_room(file, size); !error.isEmpty())
        return error;
#endif
    QString error = write_all(file, bytes);
    if (error.isEmpty() && !file.resize(size))
        error = file.errorString();
    if (error.isEmpty())
        error = flush_to_disk(file);
    return error;
}

} // namespace

QString ConfigFile::shape_problem(const Json& document) {
    if (!document.is_object()) {
        return QStringLiteral("The top level is %1, not an object.")
            .arg(QString::fromStdString(kind_of(document)));
    }
    const auto modes = document.find("modes");
    if (modes != document.end() && !modes->is_array()) {
        return QStringLiteral("\"modes\" is %1, not an array.")
            .arg(QString::fromStdString(kind_of(*modes)));
    }
    return {};
}

ConfigFile::LoadResult ConfigFile::load(const QString& path) {
    LoadResult result;
    if (!QFileInfo::exists(path)) {
        result.status = LoadStatus::Missing;
        result.document = default_document();
        return result;
    }

    result.status = LoadStatus::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, file.errorString());
        return result;
    }
    // Read into a buffer with room to spare after the text, so that the reader needs no padded
    // copy of its own; a file that grows meanwhile is read to its end all the same.
    QByteArray bytes;
    bytes.reserve(file.size() + static_cast<qsizetype>(read_padding));
    bytes.resize(file.size());
    const qint64 got = file.read(bytes.data(), bytes.size());
    bytes.resize(std::max<qint64>(got, 0));
    if (got >= 0 && !file.atEnd())
        bytes += file.readAll();
    if (got < 0 || file.error() != QFileDevice::NoError) {
        result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, file.errorString());
        return result;
    }
    file.close();

    result.status = LoadStatus::Invalid;
    if (bytes.isEmpty()) {
        // The parser would only say that the input ended; an empty file is worth naming.
        result.detail = QStringLiteral("config.json is empty.");
        result.problem = invalid_message(path, result.detail);
        return result;
    }
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ReadResult read = bytes.capacity() - bytes.size() >= static_cast<qsizetype>(read_padding)
                          ? read_json_padded(text)
                          : read_json(text);
    if (!read.ok) {
        QString detail = capitalized(read.message);
        if (read.line > 0)
            detail = QStringLiteral("Line %1, column %2: %3")
                         .arg(read.line)
                         .arg(read.column)
                         .arg(detail);
        if (!detail.endsWith(QLatin1Char('.')))
            detail += QLatin1Char('.');
        result.detail = detail;
        result.problem = invalid_message(path, detail);
        result.bytes = std::move(bytes);
        return result;
    }
    const QString shape = shape_problem(read.document);
    if (!shape.isEmpty()) {
        result.detail = shape;
        result.problem = invalid_message(path, shape);
        result.bytes = std::move(bytes);
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.document = std::move(read.document);
    result.bytes = std::move(bytes);
    return result;
}

QByteArray ConfigFile::serialize(const Json& document) {
    const std::string text = write_json(document, platform_newline);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

ConfigFile::SaveResult ConfigFile::save(const QString& path, const Json& document) {
    SaveResult result;
    // Written from the writer's own buffer: a copy into a QByteArray would cost as much again.
    const std::string bytes = write_json(document, platform_newline);

    // QSaveFile's own buffer would meet a full disk only while committing, and commit() then
    // neither notices the failed write nor a failed flush to disk: it would put a short or empty
    // file in place of the old one. So the bytes are written unbuffered, a short write is retried
    // until it fails with the system's reason, and the file is flushed to disk before the commit.
    // QSaveFile follows a chain of symbolic links and replaces the file at its end, so the links
    // stay links.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // In a directory the user may not write to, the temporary file cannot be created
        // (EACCES); a file the user may write is then rewritten in place. Only in that case: any
        // other failure to create the temporary file is reported and keeps the old file.
        if (file.error() == QFileDevice::OpenError &&
            is_access_denied(file.errorString()) && QFileInfo(path).isFile()) {
            result.error = write_in_place(path, bytes);
        } else {
            result.error = file.error() == QFileDevice::WriteError ? refusal_reason(path, file)
                                                                   : file.errorString();
        }
    } else {
        result.error = write_all(file, bytes);
        if (result.error.isEmpty())
            result.error = flush_to_disk(file);
        if (!result.error.isEmpty()) {
            // commit() after cancelWriting() removes the temporary file and keeps the old one.
            file.cancelWriting();
            file.commit();
        } else if (!file.commit()) {
            result.error = file.errorString();
        }
    }
    if (result.error.isEmpty()) {
        result.ok = true;
        result.bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return result;
}

} // namespace hotkeys
