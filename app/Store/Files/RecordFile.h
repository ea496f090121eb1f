#pragma once

#include <QByteArray>
#include <QString>

namespace Store {

// The largest job record, metadata file or document package record read.
// Real ones stay far below (a record of hours of transcript is a few
// megabytes); anything larger is damage or an attack, and is refused before
// it is read into memory.
inline constexpr qint64 maxRecordFileSize = 64LL * 1024 * 1024;

// The bytes of the record or metadata file at `path`. Throws Core::Error,
// saying why, for a file that is not a regular file (a pipe would block the
// reader), is larger than maxRecordFileSize or cannot be read.
QByteArray readRecordFile(const QString& path);

} // namespace Store
