#pragma once

#include <QByteArray>
#include <QString>

namespace Store {

// Replaces the file at `path` with `bytes` in one step: the bytes go to a new
// hidden file in the same directory, reach the disk, and the new file is
// renamed over the old one. Readers see the old content or the new, never a
// part of it, and a failed write leaves the old file as it was. A symbolic
// link at `path` is replaced, not followed. Throws Core::Error.
void writeAtomically(const QString& path, const QByteArray& bytes);

} // namespace Store
