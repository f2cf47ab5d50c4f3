#include "config_file.h"

#include "json_reader.h"
#include "json_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.problem = QStringLiteral("Cannot read %1:\n%2").arg(path, file.errorString());
        return result;
    }
    file.close();

    ReadResult read = read_json(std::string_view(bytes.constData(), bytes.size()));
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }
    for (qint64 written = 0; written < size;) {
        const qint64 count = file.write(bytes.data() + written, size - written);
        if (count <= 0) {
            result.error = file.errorString();
            file.cancelWriting();
            return result;
        }
        written += count;
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        result.error = qt_error_string(errno);
        file.cancelWriting();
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
