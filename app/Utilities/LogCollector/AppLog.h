#pragma once

#include "Utilities/LogCollector/LogEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The application's own log: a Qt message handler that appends every message
// as one JSON object a line (time, level, category, message, pid) to
// "orvanta.log", rotates that file by size (keeping a couple of older ones
// as "orvanta.log.1", "orvanta.log.2", ...), and keeps the application's
// recent entries (categories under "orvanta.") in memory. Messages still go
// on to the handler that was installed before, so standard error is as usual.
class AppLog {
public:
    struct Options {
        QString directory; // empty: the "logs" folder of the application's cache
        qint64 maxFileSize = 1024 * 1024;
        int rotatedFiles = 2;
        int memoryCapacity = 5000;
    };

    static QString fileName() { return QStringLiteral("orvanta.log"); }

    // Called once from main(), before anything logs.
    static void install();
    static void install(const Options& options);
    // Puts the earlier handler back (tests).
    static void uninstall();
    static bool isInstalled();

    // Where the log files are (or would be, when not installed).
    static QString directory();

    // This process's recent entries of the application's categories, oldest
    // first; nothing when the handler is not installed.
    static std::optional<std::vector<LogEntry>> recentEntries();

    // The log files of `directory` that exist, oldest first.
    static QStringList logFiles(const QString& directory);

    static QByteArray encode(const LogEntry& entry);
    static std::optional<LogEntry> decode(QByteArrayView line);
};
