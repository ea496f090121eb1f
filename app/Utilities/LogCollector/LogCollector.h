#pragma once

#include "Utilities/LogCollector/LogEntry.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LogStore;

// Gathers the application's recent log entries into one text for a support
// request and puts it on the clipboard. Sources, in order: this process's
// entries ("Current Process"), the log files of every run ("System"), and a
// fixed explanation when neither can be read ("Fallback"). Each source is
// read for the last hour and, when that holds nothing, the last 24 hours;
// the newest 1000 entries of the window are kept, in time order.
class LogCollector {
public:
    // Posts a user notification; the log collector's only use is the
    // "Collecting logs..." notice. Called on a worker thread.
    using Notifier = std::function<void(const QString& title, const QString& body)>;

    static constexpr int maxEntries = 1000;

    LogCollector() = delete;

    // Installed at start-up; without one, collection goes on silently.
    static void setNotifier(Notifier notifier);

    // Starts the whole collection and returns at once: notice, collection off
    // the main thread, clipboard, then an alert saying whether it worked.
    // Main thread.
    static void copyLogsToClipboardWithFeedback();

    // Collects off the main thread, then replaces the clipboard's contents on
    // the main thread; the result is whether the clipboard took the text.
    static QFuture<bool> copyLogsToClipboardAsync();

    // The collected text. May take a while; any thread.
    static QString collectRecentLogs();

    // One source: the text, or nothing when the store cannot be opened
    // (`store` is null) or read.
    static std::optional<QString> tryCollectLogs(const std::unique_ptr<LogStore>& store, const QString& source);

    // Throws what the store throws.
    static QString collectLogsFromStore(
        const LogStore& store, const QString& source, const QDateTime& now = QDateTime::currentDateTimeUtc());

    static QStringList processLogEntries(const std::vector<LogEntry>& entries);
    static QStringList createHeader(const QString& source);
    static QString systemLine();

    // "HH:mm:ss.SSS" in the local time zone.
    static QString timestamp(const QDateTime& time);
    // The word the text shows for a stored level.
    static QString levelWord(const QString& level);
};
