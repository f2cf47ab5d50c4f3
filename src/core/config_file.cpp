#include "config_file.h"

#include "json_reader.h"
#include "json_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#ifdef Q_OS_UNIX
#include <unistd.h>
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
    if (QFileInfo(path).isDir())
        return qt_error_string(EISDIR);
#ifdef Q_OS_UNIX
    if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return qt_error_string(errno);
#endif
    return file.errorString();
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
        result.problem = invalid_message(path, detail);
        return result;
    }
    const QString shape = shape_problem(read.document);
    if (!shape.isEmpty()) {
        result.problem = invalid_message(path, shape);
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.document = std::move(read.document);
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
    const auto size = static_cast<qint64>(bytes.size());

    // QSaveFile's own buffer would meet a full disk only while committing, and commit() then
    // neither notices the failed write nor a failed flush to disk: it would put a short or empty
    // file in place of the old one. So the bytes are written unbuffered, a short write is retried
    // until it fails with the system's reason, and the file is flushed to disk before the commit.
    // QSaveFile follows a chain of symbolic links and replaces the file at its end, so the links
    // stay links.
    QSaveFile file(path);
    // In a directory the user may not write to, the temporary file cannot be created (EACCES);
    // QSaveFile then opens the file itself and rewrites it in place, which works when the user
    // may write the file. Only in that case: any other failure to create the temporary file is
    // reported and keeps the old file.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.error = file.error() == QFileDevice::WriteError ? refusal_reason(path, file)
                                                               : file.errorString();
        return result;
    }
    // After a failure, commit() removes the temporary file, as cancelWriting() asks it to, and
    // only closes a file written in place. (A QSaveFile destroyed while open removes the file it
    // writes, which, written in place, is config.json itself.)
    const auto abandon = [&file] {
        file.cancelWriting();
        file.commit();
    };
    for (qint64 written = 0; written < size;) {
        const qint64 count = file.write(bytes.data() + written, size - written);
        if (count <= 0) {
            result.error = file.errorString();
            abandon();
            return result;
        }
        written += count;
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        result.error = qt_error_string(errno);
        abandon();
        return result;
    }
#endif
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace hotkeys
