// A file of a gigabyte that takes no disk space: a few bytes of text, then
// a hole up to its size (a truncate beyond its end). A program that reads
// it whole holds a gigabyte of memory and takes many seconds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

constexpr qint64 oneGigabyte = qint64(1) << 30;

// Creates path holding head, then zero bytes up to size.
inline bool makeSparseFile(const QString &path, const QByteArray &head, qint64 size = oneGigabyte)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size()
           && file.resize(size);
}

// True while path still has that size and starts with head: left as it was.
inline bool sparseFileUnchanged(const QString &path, const QByteArray &head, qint64 size = oneGigabyte)
{
    QFile file(path);
    return file.size() == size && file.open(QIODevice::ReadOnly) && file.read(head.size()) == head;
}
