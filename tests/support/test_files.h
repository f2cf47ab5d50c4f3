#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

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
