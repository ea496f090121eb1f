#include "Utilities/LogCollector/LogStore.h"

#include "Utilities/LogCollector/AppLog.h"

#include <Core/Error.h>

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace {

class MemoryLogStore : public LogStore {
public:
    explicit MemoryLogStore(std::vector<LogEntry> entries)
        : m_entries(std::move(entries))
    {
    }

    std::vector<LogEntry> entries(const QDateTime& since) const override
    {
        std::vector<LogEntry> found;
        std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(found),
            [&since](const LogEntry& entry) { return entry.time >= since; });
        return found;
    }

private:
    std::vector<LogEntry> m_entries;
};

class FileLogStore : public LogStore {
public:
    explicit FileLogStore(QStringList files)
        : m_files(std::move(files))
    {
    }

    std::vector<LogEntry> entries(const QDateTime& since) const override
    {
        std::vector<LogEntry> found;
        for (const QString& path : m_files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                // Rotated away between listing and reading: its entries are
                // in the next file now.
                if (!file.exists())
                    continue;
                throw Core::Error(QStringLiteral("Unable to read the log file %1: %2").arg(path, file.errorString()));
            }
            while (!file.atEnd()) {
                const QByteArray line = file.readLine();
                const auto entry = AppLog::decode(line);
                if (entry && entry->time >= since)
                    found.push_back(*entry);
            }
            if (file.error() != QFileDevice::NoError)
                throw Core::Error(QStringLiteral("Unable to read the log file %1: %2").arg(path, file.errorString()));
        }
        // Several runs may have written side by side; keep the text in time order.
        std::stable_sort(
            found.begin(), found.end(), [](const LogEntry& a, const LogEntry& b) { return a.time < b.time; });
        return found;
    }

private:
    QStringList m_files;
};

} // namespace

std::unique_ptr<LogStore> LogStore::currentProcess()
{
    auto entries = AppLog::recentEntries();
    if (!entries)
        return nullptr;
    return std::make_unique<MemoryLogStore>(std::move(*entries));
}

std::unique_ptr<LogStore> LogStore::system(const QString& directory)
{
    QStringList files = AppLog::logFiles(directory);
    if (files.isEmpty())
        return nullptr;
    return std::make_unique<FileLogStore>(std::move(files));
}
