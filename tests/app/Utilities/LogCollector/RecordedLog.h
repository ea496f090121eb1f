#pragma once

#include "Utilities/LogCollector/AppLog.h"

#include <QStringList>
#include <QTemporaryDir>

// Runs the application's own log handler (into a temporary folder) while in
// scope, so a test can read back what the code under test logged.
class RecordedLog {
public:
    RecordedLog()
    {
        AppLog::Options options;
        options.directory = m_folder.path();
        AppLog::install(options);
    }

    ~RecordedLog() { AppLog::uninstall(); }

    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    // The messages logged under `category` so far, oldest first.
    QStringList messages(const QString& category) const
    {
        QStringList found;
        for (const LogEntry& entry : AppLog::recentEntries().value_or(std::vector<LogEntry>{})) {
            if (entry.category == category)
                found.append(entry.message);
        }
        return found;
    }

    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
