#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace WatchFolders {

// The files the watch folders worked on while the application runs, each
// with its size and modification time when its work began, and the file in
// work now. A file reported again unchanged (its own export beside it makes
// its folder change) is not transcribed twice; a file rewritten since is.
// Main thread.
class ProcessedFiles {
public:
    void begin(const QString& path);
    void end();

    bool isInWork(const QString& path) const { return m_inWork == path; }
    bool isUnchanged(const QString& path) const;

private:
    using Signature = std::pair<qint64, qint64>; // size, modification time in nanoseconds
    static std::optional<Signature> signatureOf(const QString& path);

    QString m_inWork;
    QHash<QString, Signature> m_processed;
};

} // namespace WatchFolders
