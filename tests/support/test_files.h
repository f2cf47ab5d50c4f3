#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// Writes `bytes` to `path`, failing the calling test when that is not possible.
inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The whole content of `path`, or nothing when it cannot be read.
inline QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `text`, written with LF line breaks, in the form the program writes files: its line breaks
// are the platform's, CR LF on Windows.
inline QByteArray written_form(QByteArray text) {
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

// Windows error codes the tests expect (winerror.h), without windows.h and its macros.
constexpr int windows_file_not_found = 2; // ERROR_FILE_NOT_FOUND
constexpr int windows_path_not_found = 3; // ERROR_PATH_NOT_FOUND
constexpr int windows_access_denied = 5;  // ERROR_ACCESS_DENIED

// The system's text for a failure as the program reports it: strerror's for `unix_errno` on
// Unix, and Windows' own text for `windows_error` on Windows (Qt asks FormatMessage there).
inline QString system_reason(int unix_errno, int windows_error) {
#ifdef Q_OS_WIN
    Q_UNUSED(unix_errno);
    return qt_error_string(windows_error);
#else
    Q_UNUSED(windows_error);
    return QString::fromLocal8Bit(std::strerror(unix_errno));
#endif
}

// A new empty directory that is the current one for as long as this lives; then the previous
// current directory is restored and the directory removed.
class ScratchCurrentDir {
public:
    ScratchCurrentDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScratchCurrentDir() { QDir::setCurrent(previous_); }
    ScratchCurrentDir(const ScratchCurrentDir&) = delete;
    ScratchCurrentDir& operator=(const ScratchCurrentDir&) = delete;

    bool is_current() const {
        return dir_.isValid() && QDir::currentPath() == QDir(dir_.path()).canonicalPath();
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).absoluteFilePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};
