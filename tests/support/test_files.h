#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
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
