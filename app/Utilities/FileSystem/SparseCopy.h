#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace Files {

// Copies the regular file `from` to the new file `to` (which must not exist),
// with its permissions, writing only the ranges that hold data: the holes of
// a sparse file stay holes, so a copy takes no more disk than the original.
// Throws Core::Error, leaving no partial copy behind.
void copyKeepingHoles(const QString& from, const QString& to);
// The same for a source path as the file system gave it, byte for byte.
void copyKeepingHoles(const QByteArray& from, const QString& to);

// The disk space the file takes (its allocated blocks, so holes count for
// nothing), or for a folder all it holds; 0 for what cannot be read.
qint64 allocatedSize(const QString& path);
qint64 allocatedSize(const QByteArray& path);

} // namespace Files
