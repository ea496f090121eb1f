#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>
#include <utility>

namespace WatchFolders {

// The files the watch folders worked on while the application runs, each
// with its size and modification time when its work began, and the file in
// work now. A file reported again unchanged (its own export beside it makes
// its folder change) is not transcribed twice; a file rewritten since is.
// Paths are as the file system takes them, byte for byte. Main thread.
class ProcessedFiles {
public:
    void begin(const QByteArray& path);
    void end();

    bool isInWork(const QByteArray& path) const { return m_inWork == path; }
    bool isUnchanged(const QByteArray& path) const;

private:
    using Signature = std::pair<qint64, qint64>; // size, modification time in nanoseconds
    static std::optional<Signature> signatureOf(const QByteArray& path);

    QByteArray m_inWork;
    QHash<QByteArray, Signature> m_processed;
};

} // namespace WatchFolders
