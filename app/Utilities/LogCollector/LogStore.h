#pragma once

#include "Utilities/LogCollector/LogEntry.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// A place log entries can be read back from.
class LogStore {
public:
    virtual ~LogStore() = default;

    // The entries written at or after `since`, oldest first. Throws
    // Core::Error when the store cannot be read.
    virtual std::vector<LogEntry> entries(const QDateTime& since) const = 0;

    // This process's recent entries; nothing when the application's log
    // handler is not installed.
    static std::unique_ptr<LogStore> currentProcess();

    // The log files in `directory`, of every run of the application; nothing
    // when there are none.
    static std::unique_ptr<LogStore> system(const QString& directory);
};
